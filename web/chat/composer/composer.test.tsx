// The composer in a real store and road against the fake providers: held
// sends (the context warning, the image choice) keep the chat they were made
// in and put the draft back; a busy chat keeps the draft and its attachments;
// the thinking level; and the pure rules behind the controls.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { soonOrWithInput } from '../../common/with-input';
import { ErrorBanner } from '../../ui/ErrorBanner';
import { createFrameStore, type Generation } from '../../store/frame-store';
import { quietFrameDeps } from '../../store/testing/quiet-deps';
import type { Conversation } from '../../storage/records';
import { DEFAULT_SETTINGS, type Settings } from '../../storage/settings';
import type { LiveModel } from '../../models/catalogue';
import { createModelCalls } from '../../providers/dispatcher';
import { BUSY_TEXT, createChatRoad } from '../generation/chat-road';
import { imageChoiceText, imageRoute } from '../generation/image-choice';
import { useFakeProviders, type RunningFake } from '../../providers/test-fakes';
import { createVision } from '../vision/describe';
import { Composer } from './Composer';
import { insertAtCaret } from './composer-rules';
import { addComposerSlot, type ComposerSlots } from './composer-slots';
import { composerStateOf } from './composer-state';
import { meterClass, writingChips } from './status-rules';
import { levelInForce, thinkingSupport } from './thinking-rules';

const { venice, openrouter } = useFakeProviders('venice', 'openrouter');
afterEach(() => {
  cleanup();
  localStorage.clear();
});

const OR_MODEL = 'z-ai/glm-5.2';
const SETTINGS: Settings = { ...DEFAULT_SETTINGS, apiKey: 'venice-test-key', openrouterApiKey: 'sk-or-test-key', routewayApiKey: 'rw-test-key' };
const calls = createModelCalls<Settings>({ recordProviderCharge: async () => undefined, liveModels: async () => [] });
const IMG = 'data:image/jpeg;base64,/9j/AA==';

const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id, title: 'New chat', mode: 'single', model: OR_MODEL, folderId: 'f', messages: [], createdAt: 1, updatedAt: 1, ...extra,
});

const vision = createVision(calls.streamChatCompletion);

function makeStore(chats: Conversation[], liveModels: LiveModel[], active: string | null) {
  const store = createFrameStore(quietFrameDeps({ storage: { loadSettings: async () => SETTINGS }, loadLiveModels: async () => liveModels, warn: () => undefined }));
  store.set({ settings: SETTINGS, liveModels, conversations: chats, folders: [{ id: 'f', name: 'W', collapsed: false, createdAt: 1 }], activeChatId: active, appLoaded: true });
  return store;
}

function setup(chats: Conversation[], liveModels: LiveModel[] = [], active: string | null = chats[0].id, slots?: ComposerSlots) {
  const store = makeStore(chats, liveModels, active);
  const road = createChatRoad(store, { streamChatCompletion: calls.streamChatCompletion, deviceId: () => 'device-1', distillImages: vision.distillImages });
  const view = render(<Composer store={store} chat={store.activeChat()} road={road} slots={slots} />);
  const rerender = () => view.rerender(<Composer store={store} chat={store.activeChat()} road={road} slots={slots} />);
  const select = (id: string) => act(() => (store.selectChat(id), rerender()));
  // As the frame does: the composer is drawn again when the shown chat changes; all else it follows itself.
  let shownChat = store.activeChat();
  store.subscribe(() => {
    if (store.activeChat() === shownChat) return;
    shownChat = store.activeChat();
    rerender();
  });
  const messagesOf = (id: string) => store.state.conversations.find((c) => c.id === id)!.messages;
  return { store, road, select, messagesOf, composer: composerStateOf(store) };
}

const box = () => screen.getByLabelText('Message') as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
const enter = () => fireEvent.keyDown(box(), { key: 'Enter' });

// jsdom claims touch events, where Enter makes a new line; the desktop has none.
beforeAll(() => {
  for (let o: object | null = window; o; o = Object.getPrototypeOf(o)) if (Object.hasOwn(o, 'ontouchstart')) delete (o as { ontouchstart?: unknown }).ontouchstart;
});
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const posts = async (fake: RunningFake) => (await fake.log('/api/v1/chat/completions')).filter((r) => r.method === 'POST').map((r) => r.body as Record<string, any>);

describe('typing while a reply streams', () => {
  it("leaves work waiting for the next key to the keystroke's own change, so that both are drawn in one render", () => {
    // A chat of its own: the draft this keystroke saves a moment later belongs to no other case.
    setup([chat('typing')]);
    const run = vi.fn();
    const cancel = soonOrWithInput(run, 60_000);
    fireEvent.keyDown(box(), { key: 'h' });
    expect(run).not.toHaveBeenCalled();
    type('h');
    expect(run).toHaveBeenCalledTimes(1);
    cancel();
  });
});

describe('held sends', { timeout: 30_000 }, () => {
  // The request's own instructions take about 950 tokens: a short question stays under half of this window, 3,000 characters go over.
  const small: LiveModel = { id: OR_MODEL, name: 'GLM', description: '', contextTokens: 2_500 };

  it('the context warning holds the send with the draft in the box; Send anyway sends it into the chat it was typed in', async () => {
    const { store, road, select, messagesOf } = setup([chat('a'), chat('b')], [small]);
    type('x'.repeat(3_000));
    enter();
    expect(screen.getByText(/^Context is at \d+% — compacting keeps replies sharper\.$/)).toBeTruthy();
    expect(box().value).toBe('x'.repeat(3_000));
    expect(button('Send').disabled).toBe(true);
    expect(store.state.events.at(-1)).toMatchObject({ type: 'send_blocked', detail: expect.stringMatching(/^context is at \d+% — waiting for you to confirm or compact$/) });
    select('b');
    type('draft of b');
    fireEvent.click(button('Send anyway'));
    await road.idle();
    expect(messagesOf('a').map((m) => [m.role, m.content.length])).toEqual([['user', 3_000], ['assistant', expect.any(Number)]]);
    expect(messagesOf('b')).toEqual([]);
    expect(box().value).toBe('draft of b');
    expect(localStorage.getItem('lq-draft:a')).toBeNull();
  });

  it('Cancel drops the question and leaves the draft; under the threshold nothing is held', async () => {
    const { road, messagesOf } = setup([chat('a')], [small]);
    type('y'.repeat(3_000));
    enter();
    fireEvent.click(button('Cancel'));
    expect(screen.queryByText(/^Context is at/)).toBeNull();
    expect(box().value).toBe('y'.repeat(3_000));
    type('short');
    enter();
    await road.idle();
    expect(messagesOf('a')[0].content).toBe('short');
  });

  it('the image choice takes the draft and its attachments; Cancel puts them all back', async () => {
    const { composer, messagesOf } = setup([chat('a')]);
    const state = () => composer.current();
    act(() => {
      composer.addImages([IMG, IMG]);
      composer.addDocs([{ name: 'n.md', content: 'notes' }]);
    });
    type('what is in these?');
    enter();
    expect(screen.getByText('GLM 5.2 accepts only 1 image per message.')).toBeTruthy();
    expect(state()).toMatchObject({ images: [], docs: [] });
    expect(box().value).toBe('');
    expect(button('Send').disabled).toBe(true);
    fireEvent.click(button('Cancel'));
    expect(state()).toMatchObject({ images: [IMG, IMG], docs: [{ name: 'n.md', content: 'notes' }] });
    expect(box().value).toBe('what is in these?');
    expect(messagesOf('a')).toEqual([]);
  });
});

describe('images for a model that cannot see them', { timeout: 30_000 }, () => {
  const VISION = 'google/gemini-3.8-flash';
  const live: LiveModel[] = [
    { id: OR_MODEL, name: 'GLM', description: '', supportsVision: false },
    { id: VISION, name: 'Gemini', description: '', supportsVision: true },
  ];
  const five = [IMG, IMG, IMG, IMG, IMG];
  const ask = (composer: ReturnType<typeof composerStateOf>) => {
    act(() => {
      composer.addImages(five);
      composer.addDocs([{ name: 'n.md', content: 'notes' }]);
    });
    type('who is this?');
    enter();
  };

  it('Describe & send: the vision model describes them in batches and the send carries the descriptions, not the images', async () => {
    const { composer, road, messagesOf } = setup([chat('a')], live);
    ask(composer);
    expect(screen.getByText("GLM 5.2 can't view images.")).toBeTruthy();
    expect(screen.queryByText('Stitch into 1 & send')).toBeNull();
    expect((screen.getByLabelText('Vision model') as HTMLSelectElement).value).toBe(VISION);
    fireEvent.click(button('Describe & send'));
    await waitFor(() => expect(messagesOf('a')).toHaveLength(2), { timeout: 20_000 });
    await road.idle();
    const bodies = await posts(openrouter);
    expect(bodies.filter((b) => b.model === VISION)).toHaveLength(2);
    const sent = bodies.filter((b) => b.model === OR_MODEL);
    expect(sent).toHaveLength(1);
    const question = sent[0].messages.at(-1);
    expect(typeof question.content).toBe('string');
    expect(question.content).toMatch(/^who is this\?\n\n\[5 attached images, described by Gemini 3\.8 Flash:\n.+\]\n\n\[Attached file: n\.md\]/s);
    expect(messagesOf('a')[0]).toMatchObject({ content: 'who is this?', displayImages: five, meta: "5 images described by Gemini 3.8 Flash — GLM 5.2 can't see images directly." });
    expect(messagesOf('a')[0].images).toBeUndefined();
    expect(composer.current()).toMatchObject({ images: [], docs: [], preparing: undefined });
  });

  it('a failed description reports it and opens the choice again; nothing is sent', async () => {
    const { composer, store, messagesOf } = setup([chat('a')], live);
    ask(composer);
    await openrouter.configure({ failNext: [{ path: '/api/v1/chat/completions', status: 500, times: 2 }] });
    fireEvent.click(button('Describe & send'));
    await waitFor(() => expect(button('Describe & send')).toBeTruthy(), { timeout: 20_000 });
    expect(store.state.appError).toBeTruthy();
    expect(messagesOf('a')).toEqual([]);
    fireEvent.click(button('Cancel'));
    expect(composer.current()).toMatchObject({ images: five, docs: [{ name: 'n.md', content: 'notes' }] });
    expect(box().value).toBe('who is this?');
  });
});

describe('the keys and the reply controls', { timeout: 30_000 }, () => {
  it('Shift+Enter keeps the draft and sends nothing; Enter sends it', async () => {
    const { road, messagesOf } = setup([chat('a')]);
    type('line one');
    fireEvent.keyDown(box(), { key: 'Enter', shiftKey: true });
    expect(box().value).toBe('line one');
    expect(messagesOf('a')).toEqual([]);
    enter();
    expect(messagesOf('a').map((m) => m.content)).toEqual(['line one']);
    await road.idle();
  });

  it.each([
    ['Answer now', 'answerNow'],
    ['Stop', 'stopChat'],
  ] as const)('while a reply runs "%s" reaches the road as %s, and only it', (name, action) => {
    const { store, road } = setup([chat('a')]);
    const spies = {
      answerNow: vi.spyOn(road, 'answerNow').mockImplementation(() => undefined),
      stopChat: vi.spyOn(road, 'stopChat').mockImplementation(() => undefined),
    };
    act(() => store.setGenerations('a', [{ id: 'g', status: 'streaming' }]));
    fireEvent.click(button(name));
    expect(spies[action]).toHaveBeenCalledWith('a');
    for (const [other, spy] of Object.entries(spies)) if (other !== action) expect(spy).not.toHaveBeenCalled();
  });
});

describe('a send into a busy chat', { timeout: 30_000 }, () => {
  // A single chat's stops stand where Send was; a dual chat keeps Send for its free head.
  it.each([
    ['single', null],
    ['dual', false],
  ] as const)('while a %s chat writes a reply, Send disabled: %s (null: Stop in its place)', async (mode, disabled) => {
    const { road } = setup([chat('a', { mode })]);
    type('first [fake:hold]');
    enter();
    await waitFor(async () => expect((await posts(openrouter)).length).toBe(1));
    type('second');
    const send = screen.queryByRole('button', { name: 'Send' }) as HTMLButtonElement | null;
    expect(send && send.disabled).toBe(disabled);
    expect(screen.getByRole('button', { name: 'Stop' })).toBeTruthy();
    await fetch(`${openrouter.base}/__release`, { method: 'POST' });
    await road.idle();
  });

  it('is refused with the busy text and keeps the draft, the images and the documents', async () => {
    const { store, road, composer, messagesOf } = setup([chat('a')]);
    type('first [fake:hold]');
    enter();
    await waitFor(async () => expect((await posts(openrouter)).length).toBe(1));
    act(() => {
      composer.addImages([IMG]);
      composer.addDocs([{ name: 'plan.md', content: 'steps' }]);
    });
    type('second');
    enter();
    expect(store.state.appError).toBe(BUSY_TEXT);
    expect(box().value).toBe('second');
    expect(composer.current()).toMatchObject({ images: [IMG], docs: [{ name: 'plan.md', content: 'steps' }] });
    await fetch(`${openrouter.base}/__release`, { method: 'POST' });
    await road.idle();
    expect(messagesOf('a').filter((m) => m.role === 'user').map((m) => m.content)).toEqual(['first [fake:hold]']);
  });

  it('an accepted send carries the images raw and the documents as attachment text, then clears everything', async () => {
    const { road, composer, messagesOf } = setup([chat('a', { model: 'google/gemini-3.8-flash' })]);
    act(() => {
      composer.addImages([IMG, IMG]);
      composer.addDocs([{ name: 'plan.md', content: 'steps' }]);
    });
    type('look');
    enter();
    await road.idle();
    const [question] = messagesOf('a');
    expect(question).toMatchObject({ content: 'look', images: [IMG, IMG], files: [{ name: 'plan.md' }], attachmentsText: '\n\n[Attached file: plan.md]\n```\nsteps\n```' });
    expect(composer.current()).toMatchObject({ images: [], docs: [] });
    expect(box().value).toBe('');
    const [body] = await posts(openrouter);
    expect(body.messages.at(-1).content).toEqual([
      { type: 'text', text: 'look\n\n[Attached file: plan.md]\n```\nsteps\n```' },
      { type: 'image_url', image_url: { url: IMG } },
      { type: 'image_url', image_url: { url: IMG } },
    ]);
  });
});

describe('thinking level', { timeout: 30_000 }, () => {
  const open = () => fireEvent.click(screen.getByRole('button', { name: /^🧠/ }));
  const entry = (label: string) => [...document.querySelectorAll('.thinking-menu button')].find((b) => b.textContent!.startsWith(label)) as HTMLButtonElement;

  it('a chat level is stored on the chat and goes out with its next request', async () => {
    const { store, road, messagesOf } = setup([chat('v', { model: 'qwen-3-6-plus' })]);
    open();
    expect(entry('Medium').textContent).toContain('✓');
    fireEvent.click(entry('High'));
    await waitFor(() => expect(store.state.conversations.find((c) => c.id === 'v')!.thinkingLevel).toBe('high'));
    expect(store.state.settings.thinkingLevel).toBe('medium');
    type('hi');
    enter();
    await road.idle();
    expect(messagesOf('v')).toHaveLength(2);
    const [body] = await posts(venice);
    expect(body.reasoning_effort).toBe('high');
  });

  it('with no chat the default level changes, and the button shows it', async () => {
    const { store } = setup([chat('v', { model: 'qwen-3-6-plus' })], [], null);
    open();
    fireEvent.click(entry('High'));
    await waitFor(() => expect(store.state.settings.thinkingLevel).toBe('high'));
    expect(screen.getByRole('button', { name: /^🧠/ }).textContent).toBe('🧠 high');
  });

  it.each([
    ['a model without reasoning', 'gemma-4-uncensored', 'think', "Model doesn't support reasoning.", ['Off', 'Low', 'Medium', 'High', 'Ultra']],
    ['a model that cannot turn it off', 'glm-5.3-flash-uncensored', 'medium', 'This model cannot turn reasoning off.', ['Off']],
  ])('%s', (_n, model, label, note, disabled) => {
    setup([chat('c', { model })]);
    expect(screen.getByRole('button', { name: /^🧠/ }).textContent).toBe(`🧠 ${label}`);
    open();
    expect(document.querySelector('.thinking-menu-note')!.textContent).toBe(note);
    expect([...document.querySelectorAll('.thinking-menu button:disabled')].map((b) => b.querySelector('.thinking-entry-label')?.textContent ?? b.textContent)).toEqual(
      model === 'gemma-4-uncensored' ? [...disabled, 'Set “Medium” as default'] : disabled,
    );
  });
});

describe('rules', () => {
  it.each([
    ['unsupported by the live record', 'x', { supportsReasoning: false }, { unsupported: true, offDisabled: true, message: "Model doesn't support reasoning." }],
    ['gemma without a record', 'gemma-4-uncensored', undefined, { unsupported: true, offDisabled: true, message: "Model doesn't support reasoning." }],
    ['mandatory reasoning', 'x', { supportsReasoning: true, reasoningMandatory: true }, { unsupported: false, offDisabled: true, message: 'This model cannot turn reasoning off.' }],
    ['on the list', 'x-ai/grok-4.6', undefined, { unsupported: false, offDisabled: true, message: 'This model cannot turn reasoning off.' }],
    ['free', 'z-ai/glm-5.2', { supportsReasoning: true }, { unsupported: false, offDisabled: false }],
  ])('thinking support: %s', (_n, id, live, want) => {
    expect(thinkingSupport(id, live)).toEqual(want);
  });

  it('the level in force', () => {
    expect([levelInForce('high', 'low'), levelInForce(undefined, 'low'), levelInForce(undefined, 'auto'), levelInForce('', undefined)]).toEqual(['high', 'low', 'medium', 'medium']);
  });

  it.each([
    ['after a word', 'hello', 5, 'world', 'hello world', 11],
    ['after a blank', 'hello ', 6, 'world', 'hello world', 11],
    ['empty box', '', 0, 'hi', 'hi', 2],
    ['in the middle', 'ab', 1, 'X', 'a Xb', 3],
  ])('dictation at the caret: %s', (_n, value, caret, text, want, wantCaret) => {
    expect(insertAtCaret(value, caret, text)).toEqual({ value: want, caret: wantCaret });
  });

  it.each([
    ['a vision model with room', 'google/gemini-3.8-flash', [], 4, { kind: 'raw' }],
    ['more than four go to the choice even when the catalogue allows ten', 'google/gemini-3.8-flash', [], 5, { kind: 'choice', cap: 4, canStitch: true, count: 5 }],
    ['the catalogue default of one', 'z-ai/glm-5.2', [], 2, { kind: 'choice', cap: 1, canStitch: true, count: 2 }],
    ['listed without vision', 'z-ai/glm-5.2', [{ id: 'z-ai/glm-5.2', name: '', description: '', supportsVision: false }], 1, { kind: 'choice', cap: 1, canStitch: false, count: 1 }],
  ])('image route: %s', (_n, model, live, count, want) => {
    expect(imageRoute(model, live, count)).toMatchObject(want);
  });

  it('image choice texts', () => {
    expect(imageChoiceText({ kind: 'choice', label: 'M', cap: 4, canStitch: true, count: 5 })).toEqual([
      'M accepts only 4 images per message.',
      'Stitch all 5 into one labeled grid it can see directly, or have a vision model describe them as text.',
    ]);
    expect(imageChoiceText({ kind: 'choice', label: 'M', cap: 1, canStitch: false, count: 1 })).toEqual(["M can't view images.", 'Describe 1 image with a vision model, then send the description to M.']);
  });

  it('writing chips count streaming replies, then the queued ones, never pings', () => {
    const g = (id: string, extra: Partial<Generation>): Generation => ({ id, status: 'streaming', text: '', ...extra }) as Generation;
    const gens = [g('1', { head: 1, startedAt: 1_000 }), g('2', { head: 2, startedAt: 4_500 }), g('3', { status: 'queued' }), g('4', { ping: true, status: 'queued' })];
    const { chips, queued } = writingChips(gens, true, 10_000);
    expect(chips.map((c) => c.text)).toEqual(['···① writing 9s', '···② writing 5s']);
    expect(chips[0].title).toBe('Assistant ① is generating. Its reply lands in the transcript when it finishes — you can keep typing in the meantime.');
    expect(queued).toBe(1);
    expect(writingChips([g('5', { head: 1, startedAt: 0 })], false, 0).chips[0].text).toBe('··· writing 0s');
  });

  it.each([
    [50, 50, 'hot'],
    [25, 50, 'warm'],
    [24, 50, ''],
  ])('context meter at %i%% with the warning at %i%%: %s', (pct, warn, want) => {
    expect(meterClass(pct, warn)).toBe(want);
  });
});

describe('a message chosen rather than typed', { timeout: 30_000 }, () => {
  it('goes into the box and is sent as Send would', async () => {
    const { composer, road, messagesOf } = setup([chat('a')]);
    act(() => composer.sendText('Answer at brief length.'));
    await road.idle();
    expect(messagesOf('a').map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(messagesOf('a')[0].content).toBe('Answer at brief length.');
    expect(box().value).toBe('');
  });
});

describe('the replies of its chat', () => {
  it('the box follows its own chat\'s replies by itself: Stop, the free head, and Send again; another chat\'s stream passes it by', () => {
    const asked = { id: 'q', role: 'user' as const, content: 'hi' };
    const store = makeStore([chat('a', { mode: 'dual', messages: [asked] }), chat('b')], [], 'a');
    const road = createChatRoad(store, { streamChatCompletion: calls.streamChatCompletion, deviceId: () => 'device-1', distillImages: vision.distillImages });
    // Rendered once: every later change reaches the box through its own subscription.
    render(<Composer store={store} chat={store.activeChat()} road={road} />);
    const stop = () => screen.queryByRole('button', { name: 'Stop' });
    act(() => store.setGenerations('b', [{ id: 'gb', status: 'streaming', text: 'elsewhere' }]));
    expect(stop()).toBeNull();
    act(() => store.setGenerations('a', [{ id: 'g1', status: 'streaming', head: 1, text: 'par' }]));
    expect(stop()).not.toBeNull();
    expect(box().placeholder).toBe('Message…  (Head 2 is free — no need to wait)');
    act(() => store.setGenerations('a', [{ id: 'g1', status: 'streaming', head: 1, text: 'partial' }, { id: 'g2', status: 'streaming', head: 2 }]));
    expect(box().placeholder).toBe('Message…  (both heads are busy — this will go next)');
    act(() => store.setGenerations('a', []));
    expect(stop()).toBeNull();
    expect(box().placeholder).toBe('Message…  (Enter to send — no need to wait for a reply)');
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('controls of other features', () => {
  it('render in their places with the chat and the typed text', () => {
    const slots: ComposerSlots = { bars: new Map(), status: new Map(), modes: new Map() };
    addComposerSlot('bars', 'scope', ({ chat }) => <div>scope card: {chat?.id}</div>, slots);
    addComposerSlot('status', 'team', ({ chat }) => <span>busy in {chat?.id}</span>, slots);
    addComposerSlot('modes', 'call-in', () => <button type="button">Call In</button>, slots);
    setup([chat('a')], [], 'a', slots);
    type('hello');
    expect(screen.getByText('scope card: a')).toBeTruthy();
    expect(screen.getByText('busy in a').closest('.composer')).toBeTruthy();
    expect(button('Call In').closest('.mode-group')).toBeTruthy();
  });

  it('the error bar heads the stack; a send question of another feature stands between it and the stats bar; the frame shows no second error bar', () => {
    const slots: ComposerSlots = { bars: new Map(), status: new Map(), modes: new Map() };
    addComposerSlot('bars', 'scope', () => <div className="scope-test">scope card</div>, slots);
    const { store } = setup([chat('a', { messages: [{ id: 'm', role: 'user', content: 'hi' }, { id: 'r', role: 'assistant', content: 'yo', costUsd: 0.01 }] })], [], 'a', slots);
    render(<div className="frame-top"><ErrorBanner store={store} /></div>);
    act(() => store.showError('Something failed.'));
    const order = [...document.querySelectorAll('.error-bar, .scope-test, .stats-bar, .composer')].map((el) => el.className.split(' ')[0]);
    expect(order).toEqual(['error-bar', 'scope-test', 'stats-bar', 'composer']);
    expect(document.querySelector('.error-bar')!.closest('.composer-stack')).toBeTruthy();
    // Once no composer is mounted (another view), the frame's own bar shows the error.
    cleanup();
    render(<div className="frame-top"><ErrorBanner store={store} /></div>);
    expect(document.querySelector('.frame-top .error-bar')?.textContent).toContain('Something failed.');
  });
});

describe('drafts', { timeout: 30_000 }, () => {
  const answered = (id: string, extra: Partial<Conversation> = {}) =>
    chat(id, { quick: true, messages: [{ id: `${id}-q`, role: 'user', content: 'q' }, { id: `${id}-a`, role: 'assistant', content: 'an answer' }], ...extra });

  it('text typed just before a switch is kept for its chat; each chat shows its own draft; a quick chat none', () => {
    localStorage.setItem('lq-draft:b', 'draft of b');
    localStorage.setItem('lq-draft:q', 'never shown');
    const { select } = setup([chat('a'), chat('b'), chat('q', { quick: true })]);
    type('typed in a');
    select('b');
    expect(box().value).toBe('draft of b');
    select('a');
    expect(box().value).toBe('typed in a');
    select('q');
    expect(box().value).toBe('');
  });

  it("a draft in an answered quick chat survives a restart: offered once in the quick home, restored with its images", async () => {
    const first = setup([answered('q')]);
    act(() => first.composer.addImages([IMG]));
    type('follow-up question');
    await waitFor(() => expect(localStorage.getItem('lq-quick-recovery:local:active')).not.toBeNull());
    expect(JSON.parse(localStorage.getItem('lq-quick-recovery:local:active')!)).toMatchObject({ chatId: 'q', text: 'follow-up question', images: [IMG], docs: [] });
    cleanup();

    const second = setup([answered('q')], [], null);
    expect(screen.getByText('Do you want to restore your draft?')).toBeTruthy();
    expect(localStorage.getItem('lq-quick-recovery:local:active')).toBeNull();
    fireEvent.click(button('Restore'));
    await waitFor(() => expect(box().value).toBe('follow-up question'));
    expect(second.store.state.activeChatId).toBe('q');
    expect(second.composer.current().images).toEqual([IMG]);
    expect(screen.queryByText('Do you want to restore your draft?')).toBeNull();
  });

  it('a question sent from an answered quick chat takes its recovery record along, so no restart offers it back', async () => {
    const { road, messagesOf } = setup([answered('q')]);
    type('already asked');
    await waitFor(() => expect(localStorage.getItem('lq-quick-recovery:local:active')).not.toBeNull());
    enter();
    await road.idle();
    expect(messagesOf('q').filter((m) => m.role === 'user').map((m) => m.content)).toEqual(['q', 'already asked']);
    expect(localStorage.getItem('lq-quick-recovery:local:active')).toBeNull();
    cleanup();
    setup([answered('q')], [], null);
    expect(screen.queryByText('Do you want to restore your draft?')).toBeNull();
  });

  it('leaving the page writes the record at once; none without an answer in the quick chat, or for an ordinary chat', () => {
    const active = () => localStorage.getItem('lq-quick-recovery:local:active');
    for (const [c, want] of [[answered('q'), true], [chat('u', { quick: true }), false], [chat('o'), false]] as const) {
      setup([c]);
      type('unsent');
      fireEvent(window, new Event('pagehide'));
      expect(active() !== null).toBe(want);
      cleanup();
      localStorage.clear();
    }
  });
});
