// @vitest-environment node
// The send road in the main window's store against the fake providers: what
// each send puts on the wire (read from the fakes' logs) and what the chat
// holds afterwards, however the stream ended.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SAVE_FAILED_TEXT } from '../../store/frame-store';
import type { Conversation } from '../../storage/records';
import { DEFAULT_SETTINGS, type Settings } from '../../storage/settings';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { chatBodies, heldStreams, modelCalls, releaseStreams, testChat, testStore } from '../test-store';
import { firstUsableModelOf } from '../../models/usable-model';
import { rememberPick } from '../../store/top-bar';
import { contextFill } from '../composer/stats-rules';
import { BUSY_TEXT, createChatRoad } from './chat-road';
import { isRememberedShot, rememberShots } from '../screens/shot-images';
import { chatForUpload } from '../../sync/local-fields';
import { COPY_FIELDS_NOTE } from './request-messages';
import { DROPPED_MARKER, RECOVERED_MARKER, STOPPED_MARKER } from './reply-endings';

const { venice, openrouter } = useFakeProviders('venice', 'openrouter');
afterEach(() => void vi.useRealTimers());

const OR_MODEL = 'z-ai/glm-5.2';
const SETTINGS: Settings = { ...DEFAULT_SETTINGS, apiKey: 'venice-test-key', openrouterApiKey: 'sk-or-test-key', systemPrompt: 'Be brief.', artifactsEnabled: false };

const chat = testChat;

function setup(chats: Conversation[], { settings = SETTINGS, failSaves = false } = {}) {
  const feedback: string[] = [];
  const { store } = testStore(chats, settings, async () => {
    if (failSaves) throw new Error('disk full');
  });
  const road = createChatRoad(store, {
    streamChatCompletion: modelCalls.streamChatCompletion,
    deviceId: () => 'device-1',
    recordRedoFeedback: (chatId, questionId, kind) => void feedback.push(`${chatId}/${questionId}: ${kind}`),
  });
  const messages = (id = chats[0].id) => store.state.conversations.find((c) => c.id === id)!.messages;
  const events = () => store.state.events.map((e) => e.type);
  return { store, road, messages, events, feedback };
}

const release = releaseStreams;
const held = heldStreams;

describe('the model check of a send', () => {
  it('a model picked in the top bar whose provider has no key is refused with the key text, not swapped', async () => {
    const settings = { ...SETTINGS, openrouterApiKey: '' };
    const picked = setup([chat('c', { model: OR_MODEL })], { settings });
    rememberPick(picked.store, OR_MODEL);
    expect(picked.road.sendFromComposer({ text: 'Hello' }).accepted).toBe(false);
    expect(picked.store.state.appError).toBe('No OpenRouter API key set — add one in Settings, or pick a model from another provider.');
    expect(picked.messages()).toEqual([]);
    // A Settings change that leaves that key empty keeps the bar; saving the key clears it.
    await picked.store.updateSettings((s) => ({ ...s, systemPrompt: 'Be kind.' }));
    expect(picked.store.state.appError).toMatch(/^No OpenRouter API key set/);
    await picked.store.updateSettings((s) => ({ ...s, openrouterApiKey: 'sk-or-new' }));
    expect(picked.store.state.appError).toBeNull();
    // A chat that merely holds that model (no pick) is sent with one the keys reach.
    const held = setup([chat('d', { model: OR_MODEL })], { settings });
    expect(held.road.sendFromComposer({ text: 'Hello' }).accepted).toBe(true);
    await held.road.idle();
    expect(await chatBodies(venice)).toHaveLength(1);
  });
});

describe('the context warning', () => {
  it.each([
    ['at exactly its threshold holds the send', 50, false],
    ['one point under it lets the send go', 49, true],
  ])('%s', async (_name, pct, sent) => {
    const settings = { ...SETTINGS, contextWarnEnabled: true, contextWarnPct: 50 };
    const { store, road, messages } = setup([chat('c')], { settings });
    const draft = 'y'.repeat(2_000);
    const tokens = contextFill(chat('c'), settings, { always: [], onDemand: [] }, draft, 1)!.tokens;
    store.set({ liveModels: [{ id: OR_MODEL, name: 'GLM', description: '', contextTokens: Math.round((tokens * 100) / pct) }] });
    expect(road.sendFromComposer({ text: draft }).accepted).toBe(sent);
    await road.idle();
    expect(messages().length > 0).toBe(sent);
  });
});

describe('a screenshot sent', () => {
  it('is a screenshot message when a Sidekick shot is among its images, also inside a stitched grid, and goes up without pixels', async () => {
    const { store } = testStore([chat('s')], SETTINGS, async () => undefined);
    const road = createChatRoad(store, { streamChatCompletion: modelCalls.streamChatCompletion, deviceId: () => 'device-1', isScreenCapture: isRememberedShot });
    const shot = 'data:image/jpeg;base64,c2hvdA==';
    rememberShots([shot]);
    road.sendUserMessage('this one', { rawImages: [shot] }, 's');
    await road.idle();
    road.sendUserMessage('these', { rawImages: ['data:image/jpeg;base64,Z3JpZA=='], displayImages: ['data:image/jpeg;base64,cGhvdG8=', shot] }, 's');
    await road.idle();
    road.sendUserMessage('a photo', { rawImages: ['data:image/jpeg;base64,cGhvdG8='] }, 's');
    await road.idle();
    const questions = store.state.conversations.find((c) => c.id === 's')!.messages.filter((m) => m.role === 'user');
    expect(questions.map((m) => m.shot ?? false)).toEqual([true, true, false]);
    const uploaded = JSON.stringify(chatForUpload(store.state.conversations.find((c) => c.id === 's')!));
    expect(uploaded).not.toContain(shot);
    expect(uploaded).toContain('cGhvdG8=');
  });
});

describe('a send and its request', () => {
  it.each([
    ['with the minimal prompt', true, [['system', 'Be brief.'], ['user', 'Hello']]],
    ['with the notes', false, [['system', 'Be brief.'], ['system', COPY_FIELDS_NOTE], ['user', 'Hello']]],
  ])('OpenRouter %s: one streamed request with the list, the reply stored under its question', async (_name, minimalPrompt, wire) => {
    const { store, road, messages, events } = setup([chat('c')], { settings: { ...SETTINGS, minimalPrompt } });
    expect(road.sendFromComposer({ text: 'Hello' })).toEqual({ accepted: true, chatId: 'c' });
    await road.idle();
    const [body, ...more] = await chatBodies(openrouter);
    expect(more).toEqual([]);
    expect(body.model).toBe(OR_MODEL);
    expect(body.stream).toBe(true);
    expect(body.temperature).toBe(SETTINGS.temperature);
    expect(body.messages.map((m: { role: string; content: string }) => [m.role, m.content])).toEqual(wire);
    const [question, reply] = messages();
    expect(question).toMatchObject({ role: 'user', content: 'Hello' });
    expect(reply).toMatchObject({
      role: 'assistant', content: 'Hello from the fake OpenRouter. This reply arrives in several chunks.', model: OR_MODEL,
      host: 'z-ai', promptTokens: expect.any(Number), tokensOut: expect.any(Number), costUsd: expect.any(Number),
    });
    expect(reply.interrupted).toBeUndefined();
    const stored = store.state.conversations.find((c) => c.id === 'c')!;
    expect(stored).toMatchObject({ title: 'Hello', lastApiDevice: 'device-1' });
    expect(store.state.generations).toEqual({});
    expect(events()).toEqual(['gen_start', 'gen_done']);
  });

  it('Venice: the chat model goes out with its parameters; "/web" and "/plan" are taken off the text', async () => {
    const { road, messages } = setup([chat('v', { model: 'gemma-4-uncensored' })]);
    expect(road.sendFromComposer({ text: '/web /plan: where next?' }).accepted).toBe(true);
    await road.idle();
    const [body] = await chatBodies(venice);
    expect(body.model).toBe('gemma-4-uncensored');
    expect(body.venice_parameters).toMatchObject({ enable_web_search: 'on', include_venice_system_prompt: true });
    expect(body.messages.at(-1)).toEqual({ role: 'user', content: '[out-of-story planning] where next?' });
    expect(messages().map((m) => [m.role, m.plan])).toEqual([['user', true], ['assistant', true]]);
    expect(messages()[1].content).toBe('Hello from the fake Venice. This reply arrives in several chunks.');
  });

  it('a chat whose model has no key falls back to a model that has one; with no usable key at all the send is refused', async () => {
    const veniceOnly = { ...SETTINGS, openrouterApiKey: '' };
    const { road, messages } = setup([chat('c')], { settings: veniceOnly });
    expect(road.sendFromComposer({ text: 'Hello' }).accepted).toBe(true);
    await road.idle();
    const [body] = await chatBodies(venice);
    expect(body.model).toBe(firstUsableModelOf('venice'));
    expect(messages()[1]).toMatchObject({ role: 'assistant', model: body.model });
    expect(await chatBodies(openrouter)).toEqual([]);

    const none = setup([chat('n')], { settings: { ...SETTINGS, apiKey: '', openrouterApiKey: '' } });
    expect(none.road.sendFromComposer({ text: 'Hello' })).toEqual({ accepted: false });
    expect(none.store.state.appError).toBe('No OpenRouter API key set — add one in Settings, or pick a model from another provider.');
  });

  it('a second send into a busy single chat is refused with the ZaruRoru text; a dual chat answers both in question order', async () => {
    const single = setup([chat('s')]);
    expect(single.road.sendFromComposer({ text: 'one [fake:hold]' }).accepted).toBe(true);
    await until(async () => (await held(openrouter)) === 1, 'the held stream');
    expect(single.road.sendFromComposer({ text: 'two' })).toEqual({ accepted: false });
    expect(single.store.state.appError).toBe(BUSY_TEXT);
    expect(single.store.state.events.at(-1)).toMatchObject({ type: 'send_blocked', detail: 'single mode is mid-reply' });
    await release(openrouter);
    await single.road.idle();
    expect(single.messages().map((m) => m.role)).toEqual(['user', 'assistant']);

    const dual = setup([chat('d', { mode: 'dual' })]);
    dual.road.sendFromComposer({ text: 'Q1 [fake:hold]' });
    await until(async () => (await held(openrouter)) === 1, 'the first head held');
    dual.road.sendFromComposer({ text: 'Q2' });
    expect(dual.store.state.generations.d.map((g) => g.head)).toEqual([1, 2]);
    await until(() => dual.messages().length === 3, 'the second head first');
    await release(openrouter);
    await dual.road.idle();
    expect(dual.messages().map((m) => [m.role, m.head ?? m.content])).toEqual([['user', 'Q1 [fake:hold]'], ['assistant', 1], ['user', 'Q2'], ['assistant', 2]]);
  });
});

describe('a reply that does not finish normally is kept once, with what arrived', () => {
  it.each([
    ['a dropped socket', 'drop', /^OpenRouter dropped the connection mid-reply/],
    ['an in-band error', 'in-band-error', /^OpenRouter reported a stream error: Upstream provider returned error/],
    ['a stream with neither finish reason nor [DONE]', 'unterminated', null],
  ])('%s', async (_name, scenario, banner) => {
    const { store, road, messages, events } = setup([chat('c')]);
    road.sendFromComposer({ text: `hi [fake:${scenario}]` });
    await road.idle();
    const replies = messages().filter((m) => m.role === 'assistant');
    expect(replies).toHaveLength(1);
    expect(replies[0].content).toMatch(/^Hello from the fake OpenRouter\. /);
    expect(replies[0].content.endsWith(DROPPED_MARKER)).toBe(true);
    expect(replies[0]).toMatchObject({ interrupted: true, model: OR_MODEL });
    if (banner) expect(store.state.appError).toMatch(banner);
    else expect(store.state.appError).toBeNull();
    expect(events()).toContain('error');
    expect(events()).not.toContain('journal_recovered');
  });

  it('keep-alives only: exactly two requests, no reply stored, the question kept and the banner says why', async () => {
    const { store, road, messages } = setup([chat('c')]);
    road.sendFromComposer({ text: 'anyone there? [fake:keepalive]' });
    await road.idle();
    expect(await chatBodies(openrouter)).toHaveLength(2);
    expect(messages().map((m) => m.role)).toEqual(['user']);
    expect(store.state.appError).toMatch(/^OpenRouter sent an empty reply twice in a row\./);
  });

  it('a stall of 120 s keeps the text with the dropped-connection marker', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { road, store, messages } = setup([chat('c')]);
    road.sendFromComposer({ text: 'hi [fake:stall]' });
    await until(async () => (await chatBodies(openrouter)).length === 1, 'the request');
    await vi.advanceTimersByTimeAsync(500);
    await until(async () => {
      await vi.advanceTimersByTimeAsync(100);
      return (store.state.generations.c?.[0]?.text ?? '').includes('This ');
    }, 'the first text');
    await vi.advanceTimersByTimeAsync(120_000);
    await road.idle();
    const replies = messages().filter((m) => m.role === 'assistant');
    expect(replies.map((m) => m.content)).toEqual([`Hello from the fake OpenRouter. This${DROPPED_MARKER}`]);
    expect(store.state.events.at(-1)).toMatchObject({ type: 'error', detail: 'stream failed/stalled' });
  });

  it('Stop during a held stream stores the text with "(stopped)" and shows no banner', async () => {
    const { store, road, messages, events } = setup([chat('c')]);
    road.sendFromComposer({ text: 'hi [fake:hold]' });
    await until(async () => (await held(openrouter)) === 1, 'the held stream');
    await until(() => (store.state.generations.c?.[0]?.text ?? '').includes('This '), 'the text so far painted');
    road.stopChat('c');
    await road.idle();
    await release(openrouter);
    expect(messages()[1].content).toBe(`Hello from the fake OpenRouter. This${STOPPED_MARKER}`);
    expect(messages()[1].interrupted).toBe(true);
    expect(store.state.appError).toBeNull();
    expect(events()).toEqual(['gen_start', 'aborted']);
  });

  it('Answer now keeps the text so far as the finished reply', async () => {
    const { store, road, messages, events } = setup([chat('c')]);
    road.sendFromComposer({ text: 'hi [fake:hold]' });
    await until(() => (store.state.generations.c?.[0]?.text ?? '').includes('This '), 'the text so far painted');
    road.answerNow('c');
    await road.idle();
    await release(openrouter);
    expect(messages()[1].content).toBe('Hello from the fake OpenRouter. This');
    expect(messages()[1].interrupted).toBeUndefined();
    expect(events()).toEqual(['gen_start', 'gen_done']);
  });

  it.each([
    ['voice mode moves the spoken gist into the summary Speak reads', true, { content: 'The full answer.', sayText: 'The gist, spoken.' }],
    ['without voice mode the reply stays as it came', false, { content: '<say>The gist, spoken.</say>\n\nThe full answer.' }],
  ])('%s', async (_name, voiceMode, stored) => {
    await openrouter.configure({ replies: ['<say>The gist, spoken.</say>\n\nThe full answer.'] });
    const { road, messages } = setup([chat('c')], { settings: { ...SETTINGS, voiceMode } });
    road.sendFromComposer({ text: 'Plan the trip' });
    await road.idle();
    expect(messages()[1]).toMatchObject(stored);
    if (!voiceMode) expect(messages()[1].sayText).toBeUndefined();
  });

  it('a reply of reasoning only is answered by a rescue call with reasoning off and no tools to lose a save through', async () => {
    const { road, messages } = setup([chat('c')], { settings: { ...SETTINGS, artifactsEnabled: true } });
    road.sendFromComposer({ text: 'think [fake:reasoning-only]' });
    await road.idle();
    const [first, rescue] = await chatBodies(openrouter);
    expect((first.tools as { function?: { name: string } }[]).map((t) => t.function?.name)).toContain('save_artifact');
    expect(rescue.tools).toBeUndefined();
    expect(rescue.reasoning).toEqual({ enabled: false });
    expect(rescue.messages.slice(-2).map((m: { role: string; content: string }) => [m.role, m.content.split('\n')[0]])).toEqual([
      ['assistant', 'My reasoning so far:'],
      ['user', expect.stringMatching(/^Stop reasoning now and write your COMPLETE final answer/)],
    ]);
    expect(messages()[1]).toMatchObject({
      content: 'Hello from the fake OpenRouter. This reply arrives in several chunks.',
      reasoning: expect.stringContaining('Thinking about the request.'),
      nudge: { reason: 'empty-after-thinking', produced: true },
    });
  });

  it('when the normal commit fails, the journal guard stores the streamed text once, marked as recovered', async () => {
    const { store, road, messages, events } = setup([chat('c')]);
    const commit = store.commitConversation;
    let failed = false;
    store.commitConversation = async (c) => {
      if (!failed && c.messages.some((m) => m.role === 'assistant')) {
        failed = true;
        throw new Error('commit broke');
      }
      return commit(c);
    };
    road.sendFromComposer({ text: 'hi' });
    await road.idle();
    expect(messages().filter((m) => m.role === 'assistant').map((m) => m.content)).toEqual([
      `Hello from the fake OpenRouter. This reply arrives in several chunks.${RECOVERED_MARKER}`,
    ]);
    expect(events()).toContain('journal_recovered');
  });

  it('a failed save keeps the reply in the window and says so in the banner', async () => {
    const { store, road, messages } = setup([chat('c')], { failSaves: true });
    road.sendFromComposer({ text: 'hi' });
    await road.idle();
    expect(messages().map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(store.state.appError).toMatch(new RegExp(`^${SAVE_FAILED_TEXT.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} disk full`));
  });
});

describe('new replies to questions already asked', () => {
  const asked = (extra: Partial<Conversation> = {}) =>
    chat('c', {
      messages: [
        { id: 'q', role: 'user', content: 'Question' },
        { id: 'a', role: 'assistant', content: 'Old answer' },
      ],
      ...extra,
    });
  const live = (messages: { role: string; deleted?: boolean }[]) => messages.filter((m) => m.role === 'assistant' && !m.deleted);

  it('Redo twice leaves the question one live reply; the replaced ones are kept deleted and not sent; the temperature rises', async () => {
    const { road, messages, feedback } = setup([asked()]);
    expect(road.redoLast('c', false)).toBe(true);
    await road.idle();
    expect(road.redoLast('c', false)).toBe(true);
    await road.idle();
    expect(feedback).toEqual(['c/q: redo', 'c/q: redo']);
    expect(messages().map((m) => [m.role, m.deleted ?? false])).toEqual([['user', false], ['assistant', true], ['assistant', true], ['assistant', false]]);
    expect(live(messages())).toHaveLength(1);
    const bodies = await chatBodies(openrouter);
    expect(bodies.map((b) => b.messages.filter((m: { role: string }) => m.role === 'assistant').length)).toEqual([0, 0]);
    expect(bodies[0].temperature).toBeCloseTo(SETTINGS.temperature + 0.15);
  });

  it('Sharper sends the old answer as a last user message; Continue sends its note after the last reply', async () => {
    const { road, feedback } = setup([asked()]);
    road.redoLast('c', true);
    await road.idle();
    expect(feedback).toEqual(['c/q: sharper']);
    road.continueStory('c');
    await road.idle();
    const [sharper, cont] = await chatBodies(openrouter);
    expect(sharper.messages.at(-1)).toEqual({ role: 'user', content: expect.stringMatching(/^Your previous attempt at answering was:\n\n"""\nOld answer\n"""\n\nThat response fell short/) });
    expect(cont.messages.at(-2)?.role).toBe('assistant');
    expect(cont.messages.at(-1)?.content).toMatch(/^Continue the story from exactly where it left off/);
  });

  it('Resend moves the unanswered question to the end as a fresh copy and answers it', async () => {
    const { road, messages } = setup([chat('c', { messages: [{ id: 'q1', role: 'user', content: 'Lost one' }, { id: 'n', role: 'user', content: 'note' }] })]);
    expect(road.resend('c', 'q1')).toBe(true);
    await road.idle();
    expect(messages().map((m) => m.content)).toEqual(['note', 'Lost one', 'Hello from the fake OpenRouter. This reply arrives in several chunks.']);
    expect(messages()[1].id).not.toBe('q1');
  });

  it('Save & Resend keeps what followed as a branch and answers the edit; it is refused while a reply is running', async () => {
    const { road, messages, store } = setup([asked()]);
    expect(road.saveAndResend('c', 'q', 'Better question')).toBe(true);
    await road.idle();
    const [question, reply] = messages();
    expect(question).toMatchObject({ content: 'Better question', activeBranch: 2, branches: [{ n: 1, messages: [{ id: 'a', content: 'Old answer' }] }] });
    expect(reply.role).toBe('assistant');
    road.switchBranch('c', 'q', 1);
    expect(messages().map((m) => m.content)).toEqual(['Better question', 'Old answer']);

    road.sendFromComposer({ text: 'more [fake:hold]' });
    await until(async () => (await held(openrouter)) === 1, 'the held stream');
    expect(road.saveAndResend('c', 'q', 'Again')).toBe(false);
    await release(openrouter);
    await road.idle();
    expect(store.state.conversations[0].messages[0].content).toBe('Better question');
  });

  it('without any key a redo says so, opens Settings and counts no complaint', () => {
    const { road, store, feedback } = setup([asked()], { settings: { ...SETTINGS, apiKey: '', openrouterApiKey: '' } });
    expect(road.redoLast('c', false)).toBe(false);
    expect(road.redoLast('c', true)).toBe(false);
    expect(store.state.appError).toBe('No API key set — add a Venice or OpenRouter key in Settings.');
    expect(store.state.settingsOpen).toBe(true);
    expect(feedback).toEqual([]);
  });

  it('a keep-warm ping after the reply leaves Redo on that reply; the ping is neither replaced nor sent', async () => {
    const withPing = asked();
    withPing.messages.push({ id: 'p', role: 'assistant', content: 'ok', ping: true });
    const { road, messages } = setup([withPing]);
    expect(road.redoLast('c', true)).toBe(true);
    await road.idle();
    const byId = (id: string) => messages().find((m) => m.id === id)!;
    expect([byId('a').deleted, byId('p').deleted]).toEqual([true, undefined]);
    expect(messages().filter((m) => m.role === 'assistant' && !m.deleted && !m.ping)).toHaveLength(1);
    const [body] = await chatBodies(openrouter);
    expect(body.messages.at(-1)!.content).toMatch(/^Your previous attempt at answering was:\n\n"""\nOld answer\n"""/);
    expect(body.messages.some((m: { content: string }) => m.content === 'ok')).toBe(false);
  });

  it.each([
    [1.2, 1.35],
    [1.35, 1.5],
    [1.45, 1.5],
  ])('Redo at temperature %s asks for %s', async (temperature, sent) => {
    const { road } = setup([asked()], { settings: { ...SETTINGS, temperature } });
    road.redoLast('c', false);
    await road.idle();
    expect((await chatBodies(openrouter))[0].temperature).toBeCloseTo(sent, 10);
  });
});
