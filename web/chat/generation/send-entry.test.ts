// @vitest-environment node
// The ways into the road against the fake providers: which sends are refused
// or held and why, what a user message carries, and the new replies to
// questions already asked (Redo, Sharper, Continue, Resend, Save & Resend).
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Conversation } from '../../storage/records';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { chatBodies, heldStreams as held, modelCalls, releaseStreams as release, testChat as chat, testStore } from '../test-store';
import { rememberPick } from '../../store/top-bar';
import { contextFill } from '../composer/stats-rules';
import { createChatRoad } from './chat-road';
import { isRememberedShot, rememberShots } from '../screens/shot-images';
import { chatForUpload } from '../../sync/local-fields';
import { OR_MODEL, SETTINGS, setup } from './test-road';

const { venice, openrouter } = useFakeProviders('venice', 'openrouter');
afterEach(() => void vi.useRealTimers());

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
