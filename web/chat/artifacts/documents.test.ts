// @vitest-environment node
// Codex compile and consolidate, proposals, and the document tools, with the
// model calls against the fake OpenRouter.
import { describe, expect, it } from 'vitest';
import type { Message } from '../../storage/records';
import { createCompaction } from '../sizing/compaction';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { chatBodies, modelCalls, TEST_SETTINGS, testChat, testStore } from '../test-store';
import { COMPILED_NAME, createCodex, NOT_ENOUGH_TURNS, splitCompiled } from './codex';
import { addedNotice, createDocumentTools, documentArtifactName, extractSections, messageArtifactName, splitSections } from './document-tools';
import type { Artifact } from '../../storage/artifact-rules';

const { openrouter } = useFakeProviders('openrouter');
const SETTINGS = { ...TEST_SETTINGS, keepLastAi: 1, keepLastUser: 1 };
const turns = (n: number): Message[] => Array.from({ length: n }, (_, i) => ({ id: `m${i}`, role: i % 2 ? 'assistant' : 'user', content: `turn ${i}` }));

function setup(artifacts: Artifact[] = [], messages = turns(6)) {
  const t = testStore([testChat('c', { artifacts, messages, summary: 'old recap' })], SETTINGS);
  const compaction = createCompaction(t.store, { streamChatCompletion: modelCalls.streamChatCompletion });
  const codex = createCodex(t.store, { streamChatCompletion: modelCalls.streamChatCompletion, runExclusive: compaction.runExclusive, now: () => 500 });
  const docs = createDocumentTools(t.store, { streamChatCompletion: modelCalls.streamChatCompletion, now: () => 500 });
  return { ...t, codex, docs };
}

describe('compile', () => {
  it('splits the answer at the RECAP line, any case; without it the whole answer is the canon', () => {
    expect(splitCompiled('Canon\n== recap ==\nStory')).toEqual({ canon: 'Canon', recap: 'Story' });
    expect(splitCompiled('Only canon')).toEqual({ canon: 'Only canon', recap: '' });
  });

  it('folds the older turns and revises the existing codex in place; a second compiled artifact is removed with a tombstone', async () => {
    await openrouter.configure({ replies: ['# World\nTides rule.\n=== RECAP ===\nMira arrived.'] });
    const codex: Artifact = { id: 'k1', name: 'Codex', content: 'old canon', compiled: true };
    const stray: Artifact = { id: 'k2', name: 'Codex 2', content: 'older', compiled: true };
    const note: Artifact = { id: 'n', name: 'Note', content: 'n' };
    const { codex: tools, current, store } = setup([note, codex, stray]);
    expect(await tools.compileCodex('c')).toBe(true);
    const [request] = await chatBodies(openrouter);
    expect(request.temperature).toBe(0.3);
    expect(request.messages[0].content).toContain('Existing worldbuilding document:\nold canon');
    expect(request.messages[0].content).toContain('Existing recap:\nold recap');
    expect(request.messages[1].content).toBe('Conversation to compile:\n\nUSER: turn 0\n\nASSISTANT: turn 1\n\nUSER: turn 2\n\nASSISTANT: turn 3');
    const chat = current();
    expect(chat.artifacts!.map((a) => a.id)).toEqual(['k1', 'n']);
    expect(chat.artifacts![0]).toMatchObject({ name: COMPILED_NAME, content: '# World\nTides rule.', kind: 'canon', compiled: true, revisions: [{ content: 'old canon', name: 'Codex', at: 500, by: 'model' }] });
    expect(chat.deletedArtifacts).toEqual([{ id: 'k2', at: 500 }]);
    expect(chat.summary).toBe('Mira arrived.');
    expect(chat.messages.filter((m) => m.compacted).map((m) => m.id)).toEqual(['m0', 'm1', 'm2', 'm3']);
    expect(chat).not.toHaveProperty('compactedCount');
    expect(store.state.sidePanel).toBe('artifacts');
  });

  it('needs two older turns', async () => {
    const { codex, store } = setup([], turns(3));
    expect(await codex.compileCodex('c')).toBe(false);
    expect(store.state.appError).toBe(NOT_ENOUGH_TURNS);
  });

  it('consolidate revises every compiled artifact with a revision by the model', async () => {
    await openrouter.configure({ replies: ['Clean codex.'] });
    const { codex, current } = setup([{ id: 'k1', name: 'Codex', content: 'body\n\ndelta', compiled: true }]);
    expect(await codex.consolidateCodex('c')).toBe(true);
    expect((await chatBodies(openrouter))[0].messages[1].content).toBe('Codex to consolidate:\n\nbody\n\ndelta');
    expect(current().artifacts![0]).toMatchObject({ content: 'Clean codex.', revisions: [{ content: 'body\n\ndelta', by: 'model' }] });
  });

  it('approving a proposal without a codex puts a new "Codex" first; approve all appends the rest; reject clears', async () => {
    const proposals = [
      { id: 'p1', reason: 'a', content: ' Fact one ' },
      { id: 'p2', reason: 'b', content: 'Fact two' },
      { id: 'p3', reason: 'c', content: 'Fact three' },
    ];
    const t = testStore([testChat('c', { artifacts: [{ id: 'n', name: 'Note', content: 'n' }], codexProposals: proposals })], SETTINGS);
    const codex = createCodex(t.store, { streamChatCompletion: modelCalls.streamChatCompletion, runExclusive: async (_t, job) => (await job(), true) });
    await codex.approveProposal('c', 'p1');
    expect(t.current().artifacts!.map((a) => [a.name, a.content])).toEqual([
      ['Codex', 'Fact one'],
      ['Note', 'n'],
    ]);
    await codex.rejectProposal('c', 'p2');
    await codex.approveAllProposals('c');
    expect(t.current().artifacts![0].content).toBe('Fact one\n\nFact three');
    expect(t.current().codexProposals).toEqual([]);
    expect(t.current()).not.toHaveProperty('librarianLog');
  });
});

describe('document tools', () => {
  const doc = '# One\nalpha\n## One.a\nbeta\n# Two\ngamma\n## Two.a\ndelta';

  it('splits at level-1 and level-2 headings, with front matter only when there is some', () => {
    expect(splitSections(`intro words\n\n${doc}`).map((s) => [s.level, s.title, s.words])).toEqual([
      [1, '(front matter)', 2],
      [1, 'One', 2],
      [2, 'One.a', 2],
      [1, 'Two', 2],
      [2, 'Two.a', 2],
    ]);
    expect(splitSections('no headings').map((s) => s.title)).toEqual(['(front matter)']);
  });

  it.each([
    ['a level-1 section takes its subsections', ['one'], '# One\nalpha\n## One.a\nbeta'],
    ['a level-2 section ends at the next heading not picked', ['One.a'], '## One.a\nbeta'],
    ['two picked sections', ['One.a', 'Two.a'], '## One.a\nbeta\n## Two.a\ndelta'],
    ['nothing picked', [], ''],
    ['the front matter ends at the first heading', ['(front matter)'], 'intro words'],
    ['the front matter and a later section', ['(Front Matter)', 'Two.a'], 'intro words\n\n## Two.a\ndelta'],
  ])('extract: %s', (_name, titles, text) => {
    expect(extractSections(`intro words\n\n${doc}`, titles)).toBe(text);
  });

  it.each([
    ['notes.final.md', 'notes.final'],
    ['.env', '.env'],
    ['README', 'README'],
    ['', 'Document'],
  ])('a file named %j becomes the artifact %j', (file, name) => {
    expect(documentArtifactName(file)).toBe(name);
  });

  it('names a saved message after its first line', () => {
    expect(messageArtifactName('## Plan for today\nstep')).toBe('Plan for today');
    expect(messageArtifactName(`${'x'.repeat(45)}\n`)).toBe(`${'x'.repeat(40)}…`);
    expect(messageArtifactName('### \n', ' Given ')).toBe('Given');
    expect(messageArtifactName('#\nbody')).toBe('Artifact');
  });

  it('added files become on-demand artifacts of the selected chat, advanced when the index setting is on', async () => {
    const { docs, current, store } = setup();
    store.set({ settings: { ...store.state.settings, advancedIndex: true } });
    await docs.addDocuments([
      { name: 'a.md', content: 'A' },
      { name: 'b.txt', content: 'B' },
    ]);
    expect(current().artifacts!.map((a) => [a.name, a.scope, a.cardIndex])).toEqual([
      ['a', 'ondemand', true],
      ['b', 'ondemand', true],
    ]);
    expect(store.state.notice).toBe(addedNotice(2, true));
    expect(addedNotice(1, false)).toBe('Added 1 file to 📎 artifacts (🗂 Indexed)');
  });

  it('"/artifact" saves the last message that is not deleted, and says so when there is none', async () => {
    const { docs, current, store } = setup([], [{ id: 'm', role: 'assistant', content: '# Map\nNorth.' }, { id: 'd', role: 'user', content: 'gone', deleted: true }]);
    expect(docs.runCommand('/artifact Chart', 'c')).toBe(true);
    await until(() => current().artifacts?.length === 1, 'the saved message');
    expect(current().artifacts).toMatchObject([{ name: 'Chart', content: '# Map\nNorth.' }]);
    const empty = setup([], [{ id: 'd', role: 'user', content: 'x', deleted: true }]);
    expect(await empty.docs.saveLastMessageAsArtifact('c')).toBe(false);
    expect(empty.store.state.appError).toBe("Nothing to save yet — there's no message content in this chat.");
    expect(store.state.appError).toBeFalsy();
  });

  it('the agent edit sends only the document and the notes, and accepting revises by "agent"', async () => {
    await openrouter.configure({ replies: ['```\n# Map\nSouth.\n```'] });
    const { docs, current } = setup([{ id: 'a', name: 'Map', content: '# Map\nNorth.' }]);
    const proposal = await docs.runAgentEdit('c', 'a', { instruction: ' flip it ', critiques: [{ line: 1, text: 'wrong way' }] });
    expect(proposal).toBe('# Map\nSouth.');
    const [request] = await chatBodies(openrouter);
    expect(request.messages[1].content).toBe('Overall instruction:\nflip it\n\nLine-specific critiques:\n- line 2 ("North."): wrong way\n\nDocument to edit:\n# Map\nNorth.');
    await docs.acceptAgentEdit('c', 'a', proposal!);
    expect(current().artifacts![0]).toMatchObject({ content: '# Map\nSouth.', revisions: [{ content: '# Map\nNorth.', by: 'agent' }] });
  });
});
