// @vitest-environment node
// A scoped send against the fake providers: the sizing call, the held question
// and what each of its answers sends, records and shows.
import { describe, expect, it } from 'vitest';
import { createChatRoad } from '../generation/chat-road';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { chatBodies, modelCalls, TEST_SETTINGS, testChat, testStore } from '../test-store';
import { SIZER_SYSTEM, sizeRequest } from './request-sizer';
import { UNUSABLE_TEXT, createScopeFlow } from './scope-flow';
import { createScopeStudy } from './scope-study';

const { openrouter } = useFakeProviders('openrouter');
const VERDICT = 'Sure: {"length":"brief","shape":"list","words":[60,120],"why":"a short list will do"}';
const SETTINGS = { ...TEST_SETTINGS, minimalPrompt: false };

function setup(chats = [testChat('c')]) {
  const frame = testStore(chats, SETTINGS);
  const saved: string[] = [];
  const study = createScopeStudy({ load: async () => '', save: async (t) => void saved.push(t) });
  const flow = createScopeFlow({ store: frame.store, size: (s, text) => sizeRequest(s, text, modelCalls.streamChatCompletion), study, now: () => 42 });
  const road = createChatRoad(frame.store, {
    streamChatCompletion: modelCalls.streamChatCompletion,
    deviceId: () => 'device-1',
    scoping: flow.scoping,
    onReplyCommitted: (_c, anchor, content) => study.replyCommitted(anchor, content),
  });
  const asked = () => until(() => !!flow.current().question, 'the scope question');
  return { ...frame, flow, road, study, asked };
}

const userTexts = (chat: { messages: { role: string; content: string }[] }) => chat.messages.filter((m) => m.role === 'user').map((m) => m.content);

describe('a scoped send', () => {
  it('sizes the message alone, holds it, and sends the confirmed edit as the scope note that the study then scores', async () => {
    const { flow, road, study, current, asked } = setup();
    await openrouter.configure({ replies: [VERDICT, 'One. Two. Three.'] });
    flow.setArmed(true);
    expect(road.sendFromComposer({ text: 'List three colours' })).toEqual({ accepted: false, held: 'scope' });
    expect(flow.current()).toMatchObject({ armed: false, sizing: true });
    await asked();
    expect(flow.current().question!.scope).toEqual({ length: 'brief', shape: 'list', words: [60, 120], why: 'a short list will do' });
    const [sizer] = await chatBodies(openrouter);
    expect(sizer.temperature).toBe(0);
    expect(sizer.messages).toEqual([{ role: 'system', content: SIZER_SYSTEM }, { role: 'user', content: 'List three colours' }]);

    // While the question is open a second Send sends nothing.
    expect(road.sendFromComposer({ text: 'List three colours' }).accepted).toBe(false);
    expect(current().messages).toEqual([]);

    flow.confirm({ words: [700, 100], shape: 'prose' });
    await road.idle();
    const [, reply] = await chatBodies(openrouter);
    expect(reply.messages.map((m) => m.content)).toContain(
      'SCOPE — set by the user for this message. This is the explicit request that rule 1 of the OUTPUT CONTRACT gives priority over the table.\n\n  length: full (at least 100 words — this is a floor, not a ceiling)\n  shape: prose\n\nDo not pad to reach the range. If the answer is genuinely finished sooner, stop there.',
    );
    const question = current().messages[0];
    expect(question.scope).toEqual({ length: 'full', shape: 'prose', words: [100, 700], why: 'a short list will do' });
    expect(study.records()).toEqual([
      {
        at: 42, chatId: 'c', model: SETTINGS.model, askChars: 18, askWords: 3, armed: true, heuristic: 'brief', scoperMs: expect.any(Number),
        verdict: question.scope, msgId: question.id, outWords: 3,
      },
    ]);
  });

  it.each<[string, string, Record<string, unknown>, string | RegExp]>([
    ['an answer with an unknown length', 'Colours', { replies: ['{"length":"long","shape":"list"}', 'Fine.'] }, UNUSABLE_TEXT],
    ['a failing sizing call', 'Colours [fake:500 times=1]', {}, /^Scoping failed \(.+\) — sending without a scope\.$/],
  ])('after %s the message goes out unscoped and says so', async (_what, text, config, shown) => {
    const { flow, road, store, current } = setup();
    await openrouter.configure(config);
    flow.setArmed(true);
    road.sendFromComposer({ text });
    await until(() => current().messages.length > 0, 'the send');
    await road.idle();
    expect(userTexts(current())).toEqual([text]);
    expect(current().messages[0].scope).toBeUndefined();
    expect(store.state.appError).toMatch(shown);
    expect(flow.current()).toEqual({ armed: false, sizing: false });
  });

  it('"Send unscoped" sends without a scope or a study record; "Cancel" sends nothing', async () => {
    const { flow, road, study, current, asked } = setup();
    await openrouter.configure({ replies: [VERDICT, 'Red.', VERDICT] });
    flow.setArmed(true);
    road.sendFromComposer({ text: 'A colour?' });
    await asked();
    flow.sendUnscoped();
    await road.idle();
    expect(current().messages.map((m) => [m.content, m.scope])).toEqual([['A colour?', undefined], ['Red.', undefined]]);
    expect(study.records()).toEqual([]);

    flow.setArmed(true);
    road.sendFromComposer({ text: 'Another?' });
    await asked();
    flow.cancel();
    expect(flow.current()).toEqual({ armed: false, sizing: false });
    expect(current().messages).toHaveLength(2);
  });

  it('the held send goes to the chat it was made in, though another chat is selected meanwhile', async () => {
    const { flow, road, store, current, asked } = setup([testChat('a'), testChat('b')]);
    await openrouter.configure({ replies: [VERDICT, 'Done.'] });
    flow.setArmed(true);
    road.sendFromComposer({ text: 'For chat a' });
    await asked();
    store.set({ activeChatId: 'b' });
    flow.confirm();
    await road.idle();
    expect(userTexts(current('a'))).toEqual(['For chat a']);
    expect(current('b').messages).toEqual([]);
  });
});
