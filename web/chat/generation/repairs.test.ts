// @vitest-environment node
// Repairs of a finished reply on the send road against the fake OpenRouter:
// a reply that opened with the model's planning is stored as the answer, the
// planning moved into its reasoning and the reply as it came kept as raw.
import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, type Settings } from '../../storage/settings';
import { useFakeProviders } from '../../providers/test-fakes';
import { modelCalls, testChat, testStore } from '../test-store';
import { createChatRoad, type ChatRoadDeps } from './chat-road';
import { MOVED_DIVIDER } from './leaked-planning';

useFakeProviders('openrouter');
const SETTINGS: Settings = { ...DEFAULT_SETTINGS, openrouterApiKey: 'sk-or-test-key', model: 'z-ai/glm-5.2' };
const LEAKED = 'Okay, the user wants a story about the harbour.\n\nI will open on the fog.\n\n# The Harbour\n\nFog rolled in over the quay.';

function setup(extra: Partial<ChatRoadDeps> = {}) {
  const { store } = testStore([testChat('c', { title: 'c' })], SETTINGS);
  const road = createChatRoad(store, { streamChatCompletion: modelCalls.streamChatCompletion, deviceId: () => 'device-1', ...extra });
  return { road, reply: () => store.state.conversations[0].messages[1] };
}

/** The reply's leaked-planning record among its decisions (the start-of-run ones come first). */
const leaked = (m: { decisions?: unknown[] }) => m.decisions?.find((d) => (d as { key?: string }).key === 'leaked_thinking');

describe('leaked planning', () => {
  it('without the classifier the heading rule moves the planning out of the reply', async () => {
    const { road, reply } = setup();
    road.sendFromComposer({ text: 'A story, please [fake:leaked-planning]' });
    await road.idle();
    expect(reply()).toMatchObject({
      content: '# The Harbour\n\nFog rolled in over the quay.',
      reasoning: `${MOVED_DIVIDER}\n\nOkay, the user wants a story about the harbour.\n\nI will open on the fog.`,
      raw: LEAKED,
    });
    expect(leaked(reply())).toMatchObject({ by: 'rule', verdict: 'answer starts at paragraph 3' });
  });

  it('the classifier is asked with the paragraphs; a confident p0 keeps the reply as it came', async () => {
    const asked: string[][] = [];
    const { road, reply } = setup({ askAnswerStart: async (_s, paragraphs) => (asked.push(paragraphs), { choice: 'p0', confidence: 0.9 }) });
    road.sendFromComposer({ text: 'A story, please [fake:leaked-planning]' });
    await road.idle();
    expect(asked).toEqual([LEAKED.split('\n\n')]);
    expect(reply().content).toBe(LEAKED);
    expect(leaked(reply())).toMatchObject({ by: 'jev', confidence: 0.9, verdict: 'no planning found at the start', action: 'left the reply as it came' });
    expect(reply().raw).toBeUndefined();
  });
});
