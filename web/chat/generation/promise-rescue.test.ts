// @vitest-environment node
// Replies that only promised the work: the test that finds them (a table), and
// on the send road against the fake OpenRouter the classifier's say, the
// rescue call and the revert when the rescue came back worse.
import { describe, expect, it } from 'vitest';
import { chatBodies, modelCalls, TEST_SETTINGS, testChat, testStore } from '../test-store';
import { useFakeProviders } from '../../providers/test-fakes';
import { createChatRoad } from './chat-road';
import { PROMISE_RESCUE_PROMPT, deliveredExcerpt, preferPreNudgeText, rescueResultLength, unkeptPromise, unrescuedDetail } from './promise-rescue';

const { openrouter, venice } = useFakeProviders('openrouter', 'venice');
const story = (n: number) => 'The tide came in over the old stones of the quay. '.repeat(Math.ceil(n / 50)).slice(0, n);
const PROMISE = "I'll write the full chapter out for you now.";

describe('the unkept-promise test', () => {
  it.each<[string, string, boolean, string | undefined, boolean]>([
    ['a short reply that announces the work', `Sure thing. ${PROMISE}`, false, 'short-promise', false],
    ['"writing it out" counts as a promise', 'Fine, writing it out below.', false, 'short-promise', false],
    ['"let me know" is no promise', 'Let me know what you think of the draft.', false, undefined, false],
    ['a verb of doing too far from the phrase', `I'll ${'x'.repeat(70)} write`, false, undefined, false],
    ['a long reply ending on a promise', `${story(700)} ${PROMISE}`, false, 'tail-promise', false],
    ['a long reply that defers to the user', `${story(700)} I'll write the next chapter if you want me to.`, false, undefined, true],
    ['a long story ending on a quoted promise', `${story(3_000)} "I'll write to you tomorrow."`, false, undefined, true],
    ['a reply ending with a question', `${PROMISE} Shall I?`, false, undefined, true],
    ['a reply holding an artifact', `${PROMISE} <artifact title="x">y</artifact>`, false, undefined, false],
    ['a save call written as text', `${PROMISE} <save_artifact><parameter name="name">Ch 1</parameter><parameter name="content">Once upon a time.</parameter></save_artifact>`, false, undefined, false],
    ['simple artifacts on', `Sure. ${PROMISE}`, true, undefined, true],
    ['leaked deliberation', `${'Let me think about what the user wants here: an artifact with the map. '.repeat(10)}Done.`, false, 'leaked-deliberation', false],
  ])('%s', (_what, reply, simple, reason, nearMiss) => {
    const test = unkeptPromise(reply, simple);
    expect([test.fires, test.reason, test.nearMiss]).toEqual([reason !== undefined, reason, nearMiss]);
  });

  it.each<[string, string]>([
    [`${PROMISE} Ready?`, 'ends with a question (waiting on user)'],
    [`He said: "${PROMISE}"`, 'promise is mid-reply / tail is dialogue'],
    [`${PROMISE} Tell me when you have read it.`, 'defers to the user'],
    [`${PROMISE} The sea was calm.`, 'promise is mid-reply, tail is clean'],
  ])('a near miss %j is logged as %j', (reply, why) => {
    expect(unrescuedDetail(reply)).toBe(`${why} · ${reply.length}ch`);
  });

  it('the classifier sees the start and, of a long reply, the end', () => {
    const long = `${'a'.repeat(2_000)}${'b'.repeat(3_000)}${'c'.repeat(2_000)}`;
    expect(deliveredExcerpt(long)).toBe(`${'a'.repeat(2_000)}\n…\n${'c'.repeat(2_000)}`);
    expect(deliveredExcerpt('x'.repeat(4_000))).toBe('x'.repeat(4_000));
    expect(deliveredExcerpt('short')).toBe('short');
  });

  it('keeps a long first reply over a result under half of it, thinking removed', () => {
    const first = `<think>plan</think>${'w'.repeat(2_000)}`;
    expect(preferPreNudgeText(first, 999)).toBe('w'.repeat(2_000));
    expect(preferPreNudgeText(first, 1_000)).toBeUndefined();
    expect(preferPreNudgeText('w'.repeat(399), 10)).toBeUndefined();
  });

  it('measures a rescue by its reply and the documents it wrote', () => {
    expect(rescueResultLength(`Saved.\n\n<artifact title="Chapter">${'z'.repeat(1_500)}</artifact>`, 'before')).toBe('Saved.\n\n📎 *Artifact: Chapter*'.length + 1_500);
    expect(rescueResultLength('<artifact title="Copy" from="last-reply"/>', '<think>x</think>The earlier reply.')).toBe('📎 *Artifact: Copy*'.length + 'The earlier reply.'.length);
  });
});

describe('rescuing an unkept promise on the send road', () => {
  const SHORT = `Great idea — a lighthouse story. ${PROMISE}`;

  // The classifier's limit is long enough for a loaded machine, unless a test waits it out.
  function setup(settings = TEST_SETTINGS, model = 'z-ai/glm-5.2', decisionsTimeoutMs = 60_000) {
    const frame = testStore([testChat('c', { model })], settings);
    const road = createChatRoad(frame.store, { streamChatCompletion: modelCalls.streamChatCompletion, deviceId: () => 'device-1', decisionsTimeoutMs });
    const reply = () => frame.current().messages[1];
    const rescueRecord = () => reply().decisions?.find((d) => (d as { key?: string }).key === 'artifact_rescue');
    return { ...frame, road, reply, rescueRecord };
  }

  it('asks the classifier and, when the work was not delivered, has the model do it now', async () => {
    const { road, reply, rescueRecord } = setup();
    await openrouter.configure({ replies: [SHORT, 'Chapter One. The lamp was lit.'], decisions: { delivered: { type: 'noul', noul: 0.1 } } });
    road.sendFromComposer({ text: 'Write me a lighthouse story' });
    await road.idle();
    const [decisions] = (await openrouter.log('/api/alpha/decisions')).filter((r) => (r.body as { questions: object }).questions && 'delivered' in (r.body as { questions: object }).questions);
    expect((decisions.body as { state: object }).state).toEqual({ user_message: 'Write me a lighthouse story', reply: SHORT });
    const bodies = await chatBodies(openrouter);
    expect(bodies).toHaveLength(2);
    expect(bodies[1].messages.slice(-2)).toEqual([{ role: 'assistant', content: SHORT }, { role: 'user', content: PROMISE_RESCUE_PROMPT }]);
    expect(reply()).toMatchObject({ content: 'Chapter One. The lamp was lit.', nudge: { reason: 'short-promise', produced: true }, priorPasses: [SHORT] });
    expect(rescueRecord()).toMatchObject({ by: 'jev', verdict: 'not delivered', confidence: 0.1, action: 'rescue allowed: the app asks the model to finish' });
  });

  it.each<[string, Record<string, unknown>, number, number, object]>([
    ['delivered', { decisions: { delivered: { type: 'noul', noul: 0.9 } } }, 60_000, 1, { by: 'jev', verdict: 'delivered', action: 'rescue cancelled: the reply stays as it came' }],
    ['a classifier that does not answer in time', { decisionsDelayMs: 60_000 }, 200, 2, { by: 'fallback', verdict: 'Jev unavailable', action: 'rescue allowed: the app asks the model to finish' }],
  ])('with %s', async (_what, config, limit, calls, record) => {
    const { road, rescueRecord } = setup(TEST_SETTINGS, 'z-ai/glm-5.2', limit);
    await openrouter.configure({ replies: [SHORT, 'Chapter One.'], ...config });
    road.sendFromComposer({ text: 'Write me a lighthouse story' });
    await road.idle();
    expect(await chatBodies(openrouter)).toHaveLength(calls);
    expect(rescueRecord()).toMatchObject(record);
  });

  it('without an OpenRouter key to ask with, the rescue goes ahead with no record', async () => {
    const { road, reply, rescueRecord } = setup({ ...TEST_SETTINGS, openrouterApiKey: '', apiKey: 'venice-key', model: 'gemma-4-uncensored' }, 'gemma-4-uncensored');
    await venice.configure({ replies: [SHORT, 'Chapter One.'] });
    road.sendFromComposer({ text: 'Write me a lighthouse story' });
    await road.idle();
    expect(reply()).toMatchObject({ content: 'Chapter One.', nudge: { reason: 'short-promise', produced: true } });
    expect(rescueRecord()).toBeUndefined();
  });

  it('a rescue that comes back under half of a long first reply is reverted', async () => {
    const { road, reply, events } = setup();
    const long = `${story(2_000)} ${PROMISE}`;
    await openrouter.configure({ replies: [long, 'Short.'], decisions: { delivered: { type: 'noul', noul: 0 } } });
    road.sendFromComposer({ text: 'Go on' });
    await road.idle();
    expect(reply()).toMatchObject({ content: long, nudge: { reason: 'tail-promise', produced: true, reverted: true } });
    expect(events('nudge_reverted')).toEqual([`tail-promise · kept ${long.length}ch original over 6ch result`]);
  });

  it('a story ending on a quoted promise is left alone and logged as a near miss', async () => {
    const { road, reply, events } = setup();
    const tale = `${story(3_000)} "I'll write to you tomorrow."`;
    await openrouter.configure({ replies: [tale] });
    road.sendFromComposer({ text: 'Tell me a tale' });
    await road.idle();
    expect(reply().content).toBe(tale);
    expect(await chatBodies(openrouter)).toHaveLength(1);
    expect(events('promise_unrescued')).toEqual([`promise is mid-reply / tail is dialogue · ${tale.length}ch`]);
  });
});

