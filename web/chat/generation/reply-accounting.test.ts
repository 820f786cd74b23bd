// @vitest-environment node
// What a stored reply says it cost and took, against the fake OpenRouter: every
// paid call of the run is in it — the tool rounds before the last call, the
// passes a recall replaced and the call a rescue replaced — as each call's own
// usage report gave it.
import { describe, expect, it } from 'vitest';
import type { ChatStreamRequest } from '../../providers/chat-request';
import type { StreamStats } from '../../providers/stream-reader';
import { useFakeProviders } from '../../providers/test-fakes';
import type { Conversation, Message } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import { modelCalls, testChat, testStore } from '../test-store';
import { createChatRoad } from './chat-road';
import { OR_MODEL, SETTINGS } from './test-road';

const { openrouter } = useFakeProviders('venice', 'openrouter');

/** The road with every reply call's last usage report kept, in call order. */
function setup(chat: Conversation, settings: Settings = SETTINGS) {
  const { store } = testStore([chat], settings);
  const calls: StreamStats[] = [];
  const road = createChatRoad(store, {
    deviceId: () => 'device-1',
    streamChatCompletion: (s: Settings, request: ChatStreamRequest) => {
      if (!request.onDelta) return modelCalls.streamChatCompletion(s, request);
      const at = calls.length;
      return modelCalls.streamChatCompletion(s, { ...request, onStats: (stats) => ((calls[at] = stats), request.onStats?.(stats)) });
    },
  });
  const send = async (text: string): Promise<Message> => {
    expect(road.sendFromComposer({ text }).accepted).toBe(true);
    await road.idle();
    return store.state.conversations[0].messages.at(-1)!;
  };
  return { send, calls, store };
}

const sum = (calls: StreamStats[], field: 'costUsd' | 'totalMs' | 'thinkingMs') => calls.reduce((s, c) => s + (c[field] ?? 0), 0);

describe('a reply made of several paid calls', () => {
  it('a pass a recall stopped sent no usage report: it is priced at the model’s rates and added to the charge', async () => {
    await openrouter.configure({ replies: ['Checking. <recall>old-harbour</recall> and more', 'Three piers.'] });
    const harbour = { id: 'h1', name: 'Old Harbour', content: 'Three piers.', scope: 'ondemand' as const };
    const { send, calls, store } = setup(testChat('c', { artifacts: [harbour] }));
    store.set({ liveModels: [{ id: OR_MODEL, name: 'GLM', description: '', inputUsdPerM: 0.6, outputUsdPerM: 2.2 }] });
    const reply = await send('how many piers?');
    expect(reply.recallPasses).toBe(1);
    expect(calls).toHaveLength(1);
    expect(reply.extraCallsUsd).toBeGreaterThan(0);
    expect(reply.costUsd).toBeCloseTo(calls[0].costUsd! + reply.extraCallsUsd!, 12);
  });

  it.each([
    ['a tool round before the answer', 'weather in Oslo? [fake:rich times=1]'],
    ['a first call of reasoning only that a rescue replaced', 'think [fake:reasoning-only]'],
  ])('%s: the stored cost is every call’s reported charge', async (_, text) => {
    const { send, calls } = setup(testChat('c'));
    const reply = await send(text);
    expect(calls).toHaveLength(2);
    expect(calls.every((c) => (c.costUsd ?? 0) > 0)).toBe(true);
    expect(reply.costUsd).toBeCloseTo(sum(calls, 'costUsd'), 12);
    expect(reply.extraCallsUsd).toBeCloseTo(calls[0].costUsd!, 12);
    expect(reply.costEstimated).toBeUndefined();
  });

  it('the time and the thinking time of a tool round count in the reply’s', async () => {
    const { send, calls } = setup(testChat('c'));
    const reply = await send('weather in Oslo? [fake:rich times=1 delay=20]');
    expect(calls).toHaveLength(2);
    expect(calls[0].thinkingMs).toBeGreaterThan(0);
    expect(reply.genMs).toBeCloseTo(sum(calls, 'totalMs'), 6);
    expect(reply.thinkingMs).toBeCloseTo(sum(calls, 'thinkingMs'), 6);
  });
});
