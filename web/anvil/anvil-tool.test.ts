// @vitest-environment node
// `anvil_set` through the send road against the fake provider: which tools the
// request offers, the exact result the next request carries (read from the
// fake's request log), and what the Anvil is given after the round.
import { describe, expect, it } from 'vitest';
import { createChatRoad } from '../chat/generation/chat-road';
import { useFakeProviders } from '../providers/test-fakes';
import { chatBodies, modelCalls, testChat, testStore } from '../chat/test-store';
import type { AnvilPanel } from './anvil-rules';

const { openrouter } = useFakeProviders('openrouter');

const harbor = { id: 'h1', name: 'Harbor', content: '# Harbor\nThree piers.' };
const shelfDoc = { id: 's1', name: 'Style Guide', content: 'Short sentences.' };

async function run(open: boolean, args: string) {
  await openrouter.configure({ replies: [{ text: '', toolCalls: [{ name: 'anvil_set', arguments: args }] }, 'Done.'] });
  const published: AnvilPanel[][] = [];
  const chats = [testChat('c', { artifacts: [harbor] }), testChat('lib', { library: true, artifacts: [shelfDoc] })];
  const t = testStore(chats);
  const road = createChatRoad(t.store, {
    streamChatCompletion: modelCalls.streamChatCompletion,
    deviceId: () => 'device-1',
    anvil: () => ({ stillOpen: async () => open, publish: (panels) => published.push(panels) }),
  });
  road.sendUserMessage('Put the harbor on the Anvil.');
  await road.idle();
  const [first, second] = await chatBodies(openrouter);
  const offered = ((first.tools ?? []) as { function: { name: string } }[]).map((tool) => tool.function.name);
  const result = (second.messages.at(-1) as { role: string; content: string }).content;
  return { offered, result, published };
}

const panels = (list: unknown[]) => JSON.stringify({ panels: list });

describe('anvil_set', () => {
  it('while the Anvil is open: offered after save_artifact, artifacts resolved from the chat and the Library, the list shown after the round', async () => {
    const { offered, result, published } = await run(
      true,
      panels([
        { id: 'h', type: 'artifact', artifact: ' harbor ' },
        { id: 's', type: 'artifact', title: 'style guide' },
        { id: 'g', type: 'artifact', artifact: 'Ghost', body: 'pasted text' },
      ]),
    );
    expect(offered.slice(0, 2)).toEqual(['save_artifact', 'anvil_set']);
    expect(published).toHaveLength(1);
    expect(published[0].map((p) => [p.id, p.title, p.body, p.artifactId, p.cells.join('')])).toEqual([
      ['h', 'Harbor', harbor.content, 'h1', '147'],
      ['s', 'Style Guide', shelfDoc.content, 's1', '258'],
      ['g', undefined, undefined, undefined, '369'],
    ]);
    expect(result).toBe(
      'Anvil showing 3 panels: Harbor (artifact) on cell 1+4+7; Style Guide (artifact) on cell 2+5+8; g (artifact) on cell 3+6+9.' +
        ' Problems: No artifact named "Ghost", so that panel is empty. Saved artifacts: Harbor, Style Guide.' +
        ' The user can see this window, so do NOT describe its contents back to them.',
    );
  });

  it.each([
    ['a closed Anvil', false, panels([]), 'Error: the Anvil window is not open, so nothing was displayed. Tell the user they can open it from the topbar.'],
    ['arguments that are not JSON', true, '{"panels": [', 'Error: your arguments were not valid JSON, so the Anvil was not changed. Re-send the call with well-formed JSON.'],
  ])('%s is answered to the model and shows nothing', async (_name, open, args, expected) => {
    const { offered, result, published } = await run(open, args);
    expect(offered.includes('anvil_set')).toBe(open);
    expect(result).toBe(expected);
    expect(published).toEqual([]);
  });

  it('an empty list clears the Anvil', async () => {
    const { result, published } = await run(true, panels([]));
    expect(published).toEqual([[]]);
    expect(result).toBe('The Anvil is now empty. The user can see this window, so do NOT describe its contents back to them.');
  });
});
