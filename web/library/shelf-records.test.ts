import { describe, expect, it } from 'vitest';
import { chatDocuments, removeArtifacts, type Artifact } from '../storage/artifact-rules';
import type { Conversation } from '../storage/records';
import { testChat } from '../chat/test-store';
import {
  addCollection,
  artifactStats,
  attachableChats,
  detailMeta,
  editShelfDocument,
  lineageLine,
  railChats,
  removeCollection,
  rowMeta,
  rowPreview,
  setCollections,
  shelfUseCount,
  toggleShelfAttachment,
} from './shelf-records';

const doc = (id: string, extra: Partial<Artifact> = {}): Artifact => ({ id, name: id.toUpperCase(), content: 'one two three', ...extra });

describe('shelf attachments', () => {
  it('toggles a reference on and off, dropping every duplicate reference when detaching', () => {
    const chat = testChat('c', { attachments: [{ artId: 'x', scope: 'ondemand' }] });
    const on = toggleShelfAttachment(chat, 'd');
    expect(on.attachments).toEqual([{ artId: 'x', scope: 'ondemand' }, { artId: 'd' }]);
    const twice = { ...on, attachments: [...on.attachments!, { artId: 'd', disabled: true }] };
    expect(toggleShelfAttachment(twice, 'd').attachments).toEqual([{ artId: 'x', scope: 'ondemand' }]);
  });

  it('counts only ordinary chats that attach the document', () => {
    const chats: Conversation[] = [
      testChat('a', { attachments: [{ artId: 'd' }] }),
      testChat('b', { attachments: [{ artId: 'd' }, { artId: 'd' }] }),
      testChat('c', { attachments: [{ artId: 'e' }] }),
      testChat('lib', { library: true, attachments: [{ artId: 'd' }] }),
      testChat('v', { voice: true, attachments: [{ artId: 'd' }] }),
      testChat('bk', { backendOf: 'agent', attachments: [{ artId: 'd' }] }),
    ];
    expect(shelfUseCount(chats, 'd')).toBe(2);
  });

  it('offers to attach to every chat but the Library, voice, swarm, model-test, backend and archived ones', () => {
    const chats = [
      testChat('plain'),
      testChat('quick', { quick: true }),
      testChat('support', { support: true }),
      testChat('lib', { library: true }),
      testChat('voice', { voice: true }),
      testChat('swarm', { swarm: {} as never }),
      testChat('arena', { arena: {} as never }),
      testChat('backend', { backendOf: 'a' }),
      testChat('old', { archived: true }),
    ];
    expect(attachableChats(chats).map((c) => c.id)).toEqual(['plain', 'quick', 'support']);
  });

  it('a deleted shelf document leaves the chat’s reference, reported as missing', () => {
    const library = testChat('lib', { library: true, artifacts: [doc('d'), doc('e')] });
    const chat = testChat('c', { attachments: [{ artId: 'd' }, { artId: 'e' }] });
    const left = removeArtifacts(library, ['d'], 50);
    expect(left.deletedArtifacts).toEqual([{ id: 'd', at: 50 }]);
    const { documents, missing } = chatDocuments(chat, [], left.artifacts!);
    expect(documents.map((d) => d.id)).toEqual(['e']);
    expect(missing).toEqual(['d']);
  });
});

describe('collections', () => {
  it.each([
    ['a new name, trimmed', ['Lore'], '  Maps ', ['Lore', 'Maps']],
    ['a blank name', ['Lore'], '   ', ['Lore']],
    ['a name already there', ['Lore'], ' Lore', ['Lore']],
    ['the first name', undefined, 'Lore', ['Lore']],
  ])('adding %s', (_case, before, name, after) => {
    expect(addCollection(doc('d', before ? { collections: before } : {}), name).collections).toEqual(after);
  });

  it('removes the field once the last name goes', () => {
    const filed = setCollections(doc('d'), ['Lore']);
    expect(removeCollection(filed, 'Lore')).not.toHaveProperty('collections');
    expect(setCollections(filed, [])).not.toHaveProperty('collections');
  });
});

describe('editing a shelf document', () => {
  it('keeps the old version as a manual edit and the old name when the new one is blank', () => {
    const edited = editShelfDocument(doc('d', { name: 'Atlas', content: 'old' }), '   ', 'new', 9);
    expect(edited).toMatchObject({ id: 'd', name: 'Atlas', content: 'new', revisions: [{ content: 'old', name: 'Atlas', at: 9, by: 'edit' }] });
    expect(editShelfDocument(edited, ' Maps ', 'new', 10)).toMatchObject({ name: 'Maps', revisions: [{ content: 'old' }] });
  });
});

describe('artifact statistics and lineage', () => {
  const original = doc('o', { name: 'Atlas', collections: ['maps', 'Lore'] });
  const chats: Conversation[] = [
    testChat('a', { title: 'Quest', artifacts: [original, doc('x', { collections: ['Lore'] })] }),
    testChat('b', { title: '', artifacts: [doc('c1', { sourceId: 'o', sourceChatId: 'a' })] }),
    testChat('lib', { library: true, title: 'Library', artifacts: [doc('c2', { sourceId: 'o', sourceChatId: 'a' }), doc('orphan', { sourceId: 'gone', sourceChatId: 'a' })] }),
    testChat('bk', { backendOf: 'agent', artifacts: [doc('c3', { sourceId: 'o', collections: ['Hidden'] })] }),
  ];
  const stats = artifactStats(chats);

  it('counts artifacts, names collections A–Z and sizes families, leaving backend chats out', () => {
    expect(stats.count).toBe(5);
    expect(stats.collections).toEqual(['Lore', 'maps']);
    expect(stats.families.get('o')).toBe(3);
    expect(stats.families.get('x')).toBe(1);
  });

  it.each([
    ['a copy whose source exists', 'c1', 'Copied from “Atlas” in Quest · 3 copies in the library'],
    ['the original of a family', 'o', 'Original · 3 copies in the library'],
    ['a lone artifact', 'x', undefined],
    ['a copy whose source is gone', 'orphan', undefined],
  ])('%s', (_case, id, line) => {
    const a = chats.flatMap((c) => c.artifacts as Artifact[]).find((x) => x.id === id)!;
    expect(lineageLine(a, chats, stats)).toBe(line);
  });

  it('names the source chat "Untitled" when it has no title; a copy of a copy starts its own family', () => {
    const copy = doc('y', { sourceId: 'c1' });
    expect(lineageLine(copy, chats, artifactStats([...chats, testChat('z', { artifacts: [copy] })]))).toBe('Copied from “C1” in Untitled');
  });
});

describe('meta lines', () => {
  it.each([
    ['an on-demand location attached to three chats', doc('d', { kind: 'location', scope: 'ondemand' }), 3, 'location · indexed · 3 w · ~4 tok · in 3 chats'],
    ['an always-sent note in one chat', doc('d'), 1, 'always · 3 w · ~4 tok · in 1 chat'],
    ['an unknown kind, attached nowhere', doc('d', { kind: 'junk' }), 0, 'always · 3 w · ~4 tok'],
  ])('row: %s', (_case, a, uses, line) => {
    expect(rowMeta(a, uses)).toBe(line);
  });

  it.each([
    ['a plain document', doc('d'), { title: 'Quest' }, 'Quest · always sent · 3 words · ~4 tok'],
    [
      'a disabled on-demand canon with history, chat untitled',
      doc('d', { kind: 'canon', scope: 'ondemand', disabled: true, revisions: [{ content: '', name: '', at: 1 }, { content: '', name: '', at: 2 }] }),
      { title: '' },
      'Untitled · canon · on-demand · 3 words · ~4 tok · disabled · 2 earlier versions',
    ],
  ])('detail: %s', (_case, a, chat, line) => {
    expect(detailMeta(a, chat)).toBe(line);
  });

  it('a digest\'s preview starts with its text, not the note for the models above it', () => {
    expect(rowPreview('<!-- digested from Report.pdf — text layer -->\n\n# Title\n\nBody   text.')).toBe('# Title Body text.');
  });
});

describe('the Artifacts rail lists', () => {
  const folders = [
    { id: 'w1', name: 'Alpha', createdAt: 1 },
    { id: 'w2', name: 'Beta', createdAt: 2 },
    { id: 'w3', name: 'Old', createdAt: 3, archived: true },
  ];
  const chats = [
    testChat('empty', { folderId: 'w1' }),
    testChat('own', { folderId: 'w1', artifacts: [doc('a')] }),
    testChat('attached', { folderId: 'w2', attachments: [{ artId: 's' }] }),
    testChat('loose', { folderId: undefined, artifacts: [doc('b')] }),
    testChat('stray', { folderId: 'nowhere' }),
    testChat('archived', { folderId: 'w1', archived: true, artifacts: [doc('c')] }),
    testChat('in-old', { folderId: 'w3', artifacts: [doc('d')] }),
    testChat('lib', { library: true, folderId: undefined, artifacts: [doc('s')] }),
    testChat('voice', { voice: true, folderId: undefined, artifacts: [doc('e')] }),
  ];
  const ids = (l: ReturnType<typeof railChats>) => [l.groups.map((g) => [g.folder.id, g.chats.map((c) => c.id)]), l.ungrouped.map((c) => c.id), l.count];

  it('lists unarchived non-system chats per unarchived workspace, then the ungrouped ones', () => {
    expect(ids(railChats(chats, folders, false, 'alpha'))).toEqual([[['w1', ['empty', 'own']], ['w2', ['attached']]], ['loose', 'stray'], 5]);
  });

  it('with the filter keeps only chats holding or attaching documents, and drops workspaces left empty', () => {
    const only = chats.filter((c) => c.id !== 'own');
    expect(ids(railChats(only, folders, true, 'alpha'))).toEqual([[['w2', ['attached']]], ['loose'], 2]);
  });
});
