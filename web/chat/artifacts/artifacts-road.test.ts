// @vitest-environment node
// Artifacts through the send road against the fake providers: what a reply's
// tags and tool calls leave in the chat, and what the next requests carry
// (read from the fake's request log).
import { describe, expect, it } from 'vitest';
import type { Conversation } from '../../storage/records';
import { createChatRoad } from '../generation/chat-road';
import { useFakeProviders } from '../../providers/test-fakes';
import { chatBodies, heldStreams, modelCalls, releaseStreams, TEST_SETTINGS, testChat, testStore } from '../test-store';
import { until } from '../../providers/test-fakes';
import type { Artifact } from '../../storage/artifact-rules';

const { openrouter } = useFakeProviders('openrouter');
const SETTINGS = { ...TEST_SETTINGS, minimalPrompt: false };

function setup(chats: Conversation[], settings = SETTINGS) {
  const t = testStore(chats, settings);
  const road = createChatRoad(t.store, { streamChatCompletion: modelCalls.streamChatCompletion, deviceId: () => 'device-1' });
  const send = async (text: string) => {
    road.sendUserMessage(text);
    await road.idle();
  };
  const artifacts = () => (t.current().artifacts ?? []) as Artifact[];
  const lastReply = () => t.current().messages.at(-1)!;
  return { ...t, road, send, artifacts, lastReply };
}

const systemTexts = (body: { messages: { role: string; content: string }[] }) => body.messages.filter((m) => m.role === 'system').map((m) => m.content);
const HARBOR = '<artifact title="Harbor" kind="location">\nThree piers.\nA lighthouse.\nSalt wind.\n</artifact>';

describe('writes in replies', () => {
  it('a tagged reply stores the artifact, confirms it with its size, and the next request lists it for recall', async () => {
    await openrouter.configure({ replies: [`Here it is.\n${HARBOR}`, 'Next.'] });
    const { send, artifacts, lastReply } = setup([testChat('c')]);
    await send('Describe the harbor and save it.');
    expect(lastReply().content).toBe('Here it is.\n📎 *Artifact: Harbor* *(+3)*');
    expect(lastReply()).toMatchObject({ artifactVia: 'tag', artifactsInline: [{ name: 'Harbor', content: 'Three piers.\nA lighthouse.\nSalt wind.' }] });
    expect(artifacts()).toMatchObject([{ name: 'Harbor', kind: 'location', scope: 'ondemand', content: 'Three piers.\nA lighthouse.\nSalt wind.' }]);
    await send('Go on.');
    const [, next] = await chatBodies(openrouter);
    expect(systemTexts(next).find((t) => t.includes('On-demand codex index:'))).toContain('- <recall>harbor</recall> — 📍 Harbor — Three piers. A lighthouse. Salt wind.');
    expect(systemTexts(next).join('\n')).not.toContain('## Harbor');
  });

  it('a tag still open at the end of the reply saves what arrived as cut off', async () => {
    await openrouter.configure({ replies: ['Writing: <artifact title="Harbor" kind="location">\nThree piers and'] });
    const { send, artifacts, lastReply } = setup([testChat('c')]);
    await send('Save the harbor.');
    expect(artifacts().map((a) => [a.name, a.content])).toEqual([['Harbor (cut off)', 'Three piers and']]);
    expect(lastReply().content).toBe('Writing: 📎 *Artifact: Harbor (cut off)* *(+1)*');
  });

  it('the request after a save_artifact call carries the exact tool result, and the save lands in the chat', async () => {
    const args = JSON.stringify({ name: 'Map', content: '# Map\nNorth is up.' });
    await openrouter.configure({ replies: [{ text: '', toolCalls: [{ name: 'save_artifact', arguments: args }] }, 'Saved.'] });
    const { send, artifacts, lastReply } = setup([testChat('c')]);
    await send('Save a map.');
    const [first, second] = await chatBodies(openrouter);
    expect((first.tools as { function: { name: string } }[])[0].function.name).toBe('save_artifact');
    const toolMessage = second.messages.at(-1) as { role: string; content: string };
    expect(toolMessage).toMatchObject({
      role: 'tool',
      content:
        'Saved "Map" (18 characters). The app already displays the saved document to the user, so do NOT reproduce, quote or summarise its contents. Reply with at most one short sentence telling them it is saved, then stop.',
    });
    expect(artifacts()).toMatchObject([{ name: 'Map', content: '# Map\nNorth is up.' }]);
    expect(artifacts()[0]).not.toHaveProperty('scope');
    expect(lastReply()).toMatchObject({ content: 'Saved.\n\n📎 *Artifact: Map* *(+2)*', artifactVia: 'tool' });
  });

  it('a rename onto a name another artifact has keeps both and says so', async () => {
    await openrouter.configure({ replies: ['<rename-artifact from="Harbor" to="Port"></rename-artifact>'] });
    const harbor: Artifact = { id: 'h', name: 'Harbor', content: 'h' };
    const port: Artifact = { id: 'p', name: 'Port', content: 'p' };
    const { send, artifacts, lastReply } = setup([testChat('c', { artifacts: [harbor, port] })]);
    await send('Rename it.');
    expect(artifacts()).toEqual([harbor, port]);
    expect(lastReply().content).toBe('✏️ *Renamed artifact: Harbor → Port* *(refused — another artifact is already named Port)*');
  });
});

describe('recall', () => {
  const harbor: Artifact = { id: 'h1', name: 'Harbor', content: '# Harbor\nThree piers and a lighthouse.', kind: 'location', scope: 'ondemand' };

  it('a recall answer makes a second request with the document; five messages later only its index entry is sent', async () => {
    await openrouter.configure({ replies: ['<recall>harbor</recall>', 'It has three piers.', 'Later.'] });
    const { send, store, current, lastReply } = setup([testChat('c', { artifacts: [harbor] })]);
    await send('How many piers?');
    const bodies = await chatBodies(openrouter);
    expect(bodies).toHaveLength(2);
    expect(systemTexts(bodies[0]).some((t) => t.startsWith('Recalled reference material'))).toBe(false);
    expect(systemTexts(bodies[1])).toContain('Recalled reference material for this turn — the FULL text of on-demand documents from the index above. Answer from these directly:\n\n## Harbor\n# Harbor\nThree piers and a lighthouse.');
    expect(lastReply()).toMatchObject({ content: 'It has three piers.', recallPasses: 1 });
    expect(current().recalled).toEqual([{ id: 'h1', turn: 1 }]);

    const filler = ['x', 'y', 'z'].map((id, i) => ({ id, role: (i % 2 ? 'assistant' : 'user') as 'user' | 'assistant', content: id }));
    store.set({ conversations: [{ ...current(), messages: [...current().messages, ...filler] }] });
    await send('And now?');
    const last = (await chatBodies(openrouter)).at(-1)!;
    expect(systemTexts(last).some((t) => t.startsWith('Recalled reference material'))).toBe(false);
    expect(systemTexts(last).some((t) => t.includes('- <recall>harbor</recall> — 📍 Harbor'))).toBe(true);
  });
});

describe('two heads on one document', () => {
  const base = 'intro\nmiddle\nend';
  const doc = (): Artifact => ({ id: 'd', name: 'Doc', content: base });

  /** Head 1's reply is held open while head 2's revises the document; then head 1 writes its own version. */
  async function parallelWrites(head1: string, head2: string, extra: unknown[] = []) {
    await openrouter.configure({ replies: [`<artifact title="Doc">\n${head1}\n</artifact>`, `<artifact title="Doc">\n${head2}\n</artifact>`, ...extra] });
    const t = setup([testChat('c', { mode: 'dual', artifacts: [doc()] })]);
    t.road.sendUserMessage('First [fake:hold]');
    await until(async () => (await heldStreams(openrouter)) === 1, 'the first head holding');
    t.road.sendUserMessage('Second');
    await until(() => t.current().messages.length === 3 || t.artifacts()[0].content !== base, 'the second head writing');
    await until(() => t.artifacts()[0].updatedByHead === 2, 'head 2 landed');
    await releaseStreams(openrouter);
    await t.road.idle();
    return t;
  }

  it('disjoint edits: the later one is held, then merged in code without another request', async () => {
    const { artifacts, current } = await parallelWrites('INTRO\nmiddle\nend', 'intro\nmiddle\nEND');
    expect(artifacts()[0].content).toBe('INTRO\nmiddle\nEND');
    expect(artifacts()[0]).not.toHaveProperty('pending');
    expect(await chatBodies(openrouter)).toHaveLength(2);
    expect(current().librarianLog!.map((r) => [r.action, r.detail])).toEqual([
      ['revise', undefined],
      ['hold', 'head 2 got there first — edit held verbatim (1 pending)'],
      ['merge', '2 hunk(s) merged in code — no model needed'],
    ]);
    const heldReply = current().messages.find((m) => m.head === 1 && m.role === 'assistant')!;
    expect(heldReply.content).toBe('📎 *Artifact: Doc* *(held for merge · +1 −1)*');
  });

  it('a conflict costs exactly one more request, whose answer fills the passage', async () => {
    const { artifacts } = await parallelWrites('intro\nMIDDLE ONE\nend', 'intro\nMIDDLE TWO\nend', ['MIDDLE ONE and TWO']);
    const bodies = await chatBodies(openrouter);
    expect(bodies).toHaveLength(3);
    expect(bodies[2].messages[1].content).toContain('ORIGINAL (before either edit):\nmiddle\n\nWRITER A\'s version:\nMIDDLE TWO\n\nWRITER B\'s version:\nMIDDLE ONE');
    expect(artifacts()[0].content).toBe('intro\nMIDDLE ONE and TWO\nend');
    expect(artifacts()[0].revisions!.at(-1)).toMatchObject({ content: 'intro\nMIDDLE TWO\nend', by: 'librarian' });
  });
});
