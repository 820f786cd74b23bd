// @vitest-environment node
// Model Tester rounds against the fake OpenRouter, and on a second device after sync.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { until, useFakeProviders } from '../providers/test-fakes';
import { TEST_SETTINGS, modelCalls, testStore } from '../chat/test-store';
import { startAccountService, signedInClient, type AccountService } from '../sync/testing/account-service';
import { makeDevice } from '../sync/testing/device';
import { createModelTester, newModelTest, arenaOf, STALLED_TEXT, UNTERMINATED_TEXT } from './model-tester';
import { afterStall } from './test-stall';
import type { ModelTestState } from './model-test';
import type { Conversation } from '../storage/records';

// A catalogue entry is gated only in the test that arms one.
const gated = vi.hoisted(() => new Set<string>());
vi.mock('../models/catalogue', async (real) => {
  const catalogue = await real<typeof import('../models/catalogue')>();
  return { ...catalogue, isGatedModel: (id: string) => gated.has(id) || catalogue.isGatedModel(id) };
});

const { openrouter } = useFakeProviders('openrouter');

function setup(arena: Partial<ModelTestState>) {
  const test = newModelTest([], 1);
  const chat: Conversation = { ...test, arena: { ...(test.arena as ModelTestState), ...arena } };
  const t = testStore([chat]);
  const tester = createModelTester(t.store, { streamChatCompletion: modelCalls.streamChatCompletion });
  return { ...t, tester, arena: () => arenaOf(t.current())! };
}

const bodies = async () => (await openrouter.log('/api/v1/chat/completions')).map((r) => r.body as { model: string; messages: { role: string; content: string }[] });

describe('model tester rounds', () => {
  it('all contenders at once; a failed reply keeps its model out of its own thread next round; titles and costs', async () => {
    await openrouter.configure({ rules: [{ model: 'z-ai/glm-5.2', text: 'GLM answer' }, { model: 'z-ai/glm-5.3', text: 'Other answer' }] });
    const t = setup({ models: ['z-ai/glm-5.2', 'fake/500', 'z-ai/glm-5.3'], hosts: [null, null, 'StreamLake'], contextMode: 'own' });
    const before = t.current().updatedAt;
    await t.tester.runModelTestRound(t.current().id, '  First prompt  ');
    const [round] = t.arena().rounds;
    expect(round.prompt).toBe('First prompt');
    expect(round.replies.map((r) => [r.model, r.status, r.text])).toEqual([['z-ai/glm-5.2', 'done', 'GLM answer'], ['fake/500', 'error', ''], ['z-ai/glm-5.3', 'done', 'Other answer']]);
    expect(round.replies[2].host).toBe('StreamLake');
    expect(t.current().title).toBe('First prompt');
    expect(t.current().updatedAt).toBeGreaterThan(before);
    expect(t.arena().costUsd).toBeCloseTo(round.replies.reduce((s, r) => s + (r.costUsd ?? 0), 0), 12);
    const first = await bodies();
    expect((first.find((b) => b.model === 'z-ai/glm-5.3') as { provider?: unknown } | undefined)).toMatchObject({ provider: { order: ['StreamLake'], allow_fallbacks: false } });

    await openrouter.reset();
    await openrouter.configure({ rules: [{ model: 'z-ai/glm-5.2', text: 'again' }] });
    await t.tester.runModelTestRound(t.current().id, 'Second');
    const second = await bodies();
    const history = (model: string) => second.find((b) => b.model === model)!.messages.filter((m) => m.role !== 'system').map((m) => m.content);
    expect(history('z-ai/glm-5.2')).toEqual(['First prompt', 'GLM answer', 'Second']);
    expect(history('fake/500')).toEqual(['Second']);
  });

  it('a stop ends every reply of the round as "Stopped."; a second round waits for the first', async () => {
    await openrouter.configure({ rules: [{ user: 'Hold', text: 'x', hold: true }] });
    const t = setup({ models: ['z-ai/glm-5.2', 'z-ai/glm-5.3'] });
    const running = t.tester.runModelTestRound(t.current().id, 'Hold');
    await until(async () => ((await (await fetch(`${openrouter.base}/__held`)).json()) as { held: number }).held === 2, 'both held');
    await t.tester.runModelTestRound(t.current().id, 'ignored');
    expect(t.arena().rounds).toHaveLength(1);
    t.tester.stopRound(t.current().id);
    await running;
    expect(t.arena().rounds[0].replies.map((r) => [r.status, r.error])).toEqual([['error', 'Stopped.'], ['error', 'Stopped.']]);
    await fetch(`${openrouter.base}/__release`, { method: 'POST' });
  });
});

describe('what a round charges and refuses', () => {
  afterEach(() => gated.clear());

  it('a reply whose reported charge is 0 stores no cost and adds nothing to the total', async () => {
    const t = setup({ models: ['z-ai/glm-5.2', 'z-ai/glm-5.3'] });
    await t.tester.runModelTestRound(t.current().id, 'Free [fake:cost=0]');
    const replies = t.arena().rounds[0].replies;
    expect(replies.map((r) => r.status)).toEqual(['done', 'done']);
    expect(replies.some((r) => 'costUsd' in r)).toBe(false);
    expect(t.arena().costUsd).toBeUndefined();
  });

  it('a locked contender blocks the round before anything is stored or sent', async () => {
    gated.add('z-ai/glm-5.3');
    const t = setup({ models: ['z-ai/glm-5.2', 'z-ai/glm-5.3'] });
    await t.tester.runModelTestRound(t.current().id, 'Go');
    expect(t.store.state.appError).toBe('GLM 5.3 is locked — arm it in Settings or drop it from the arena.');
    expect(t.arena().rounds).toEqual([]);
    expect(await bodies()).toEqual([]);
  });
});

describe('model tester replies that do not finish', () => {
  afterEach(() => void vi.useRealTimers());

  it.each([
    ['ends with neither a finish reason nor [DONE]', '[fake:unterminated]', UNTERMINATED_TEXT],
    ['stalls', '[fake:stall]', STALLED_TEXT],
  ])('a stream that %s keeps its text as an incomplete reply the next round does not build on', async (_, marker, error) => {
    if (marker === '[fake:stall]') vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const t = setup({ models: ['z-ai/glm-5.2', 'z-ai/glm-5.3'], contextMode: 'all' });
    const running = t.tester.runModelTestRound(t.current().id, `Go ${marker}`);
    await (marker === '[fake:stall]' ? afterStall(openrouter, running, 2) : running);
    const replies = t.arena().rounds[0].replies;
    expect(replies.map((r) => [r.status, r.error])).toEqual([['error', error], ['error', error]]);
    expect(replies.every((r) => r.text !== '')).toBe(true);
    vi.useRealTimers();
    await openrouter.reset();
    await t.tester.runModelTestRound(t.current().id, 'Next');
    expect((await bodies())[0].messages.filter((m) => m.role !== 'system').map((m) => m.content)).toEqual(['Next']);
  });
});

describe('model tester rounds after sync', () => {
  let service: AccountService;
  beforeAll(async () => {
    service = await startAccountService();
  }, 120_000);
  afterAll(() => service?.stop());

  it('rounds and the crowned winner reach a second device', async () => {
    const email = `tester-${Date.now()}@example.test`;
    await service.createUser(email, 'password1');
    const session = () => signedInClient(service, email, 'password1');
    const settings = { openrouterApiKey: TEST_SETTINGS.openrouterApiKey };
    const test = newModelTest([], Date.now());
    const a = await makeDevice(await session(), { settings, chats: [test] });
    const b = await makeDevice(await session(), { settings });
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    await openrouter.configure({ rules: [{ model: 'z-ai/glm-5.2', text: 'winner text' }] });
    const tester = createModelTester(a.workspace, { streamChatCompletion: modelCalls.streamChatCompletion });
    await tester.runModelTestRound(test.id, 'Who wins?');
    const round = arenaOf(a.workspace.state.conversations.find((c) => c.id === test.id))!.rounds[0];
    tester.crownReply(test.id, round.id, round.replies[0].id);
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    const onB = arenaOf(b.workspace.state.conversations.find((c) => c.id === test.id))!;
    expect(onB.rounds.map((r) => [r.prompt, r.winnerId])).toEqual([['Who wins?', round.replies[0].id]]);
    expect(onB.rounds[0].replies[0]).toMatchObject({ status: 'done', text: 'winner text' });
  }, 60_000);
});
