import { describe, expect, it } from 'vitest';
import type { Conversation, Folder } from '../storage/records';
import { chatDocuments, type Artifact } from '../storage/artifact-rules';
import {
  asProcessChat,
  containerExport,
  copyArtifactToChat,
  cycleArtifactMode,
  createContainer,
  deleteContainer,
  documentsText,
  downloadAllName,
  promoteToShelf,
  safeFileName,
  setArtifactKind,
  setContainerMode,
  shareToWorkspaceShelf,
} from './artifact-actions';

const chat = (id: string, artifacts: Artifact[], extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: id,
  mode: 'single',
  messages: [],
  createdAt: 0,
  updatedAt: 0,
  artifacts,
  ...extra,
});
const art = (id: string, name: string, extra: Partial<Artifact> = {}): Artifact => ({ id, name, content: `${name} text`, ...extra });

describe('promoteToShelf', () => {
  it('moves the artifact with its id, leaves a tombstone and a reference that sends it as before', () => {
    const source = chat('c1', [art('a', 'Hero', { disabled: true, scope: 'ondemand' }), art('b', 'Other')]);
    const moved = promoteToShelf(source, chat('lib', [], { library: true }), 'a', 50)!;
    expect(moved.library.artifacts).toEqual([{ ...art('a', 'Hero', { disabled: true, scope: 'ondemand' }), sourceChatId: 'c1', copiedAt: 50 }]);
    expect(moved.chat.artifacts).toEqual([art('b', 'Other')]);
    expect(moved.chat.deletedArtifacts).toEqual([{ id: 'a', at: 50 }]);
    expect(moved.chat.attachments).toEqual([{ artId: 'a', scope: 'ondemand', disabled: true }]);
    // The disabled reference keeps it off in that chat.
    expect(chatDocuments(moved.chat, [], moved.library.artifacts!).documents.map((d) => d.id)).toEqual(['b']);
  });

  it('keeps earlier copy marks and does nothing for the Library itself', () => {
    const source = chat('c1', [art('a', 'Hero', { sourceChatId: 'c0', copiedAt: 5 })]);
    expect(promoteToShelf(source, chat('lib', [], { library: true }), 'a', 50)!.library.artifacts![0]).toMatchObject({ sourceChatId: 'c0', copiedAt: 5 });
    expect(promoteToShelf(chat('lib', [art('a', 'x')], { library: true }), chat('lib', [], { library: true }), 'a', 1)).toBeUndefined();
  });
});

describe('copyArtifactToChat', () => {
  const hero = art('src', 'Hero', { container: 'box', content: 'new text' });

  it('revises an artifact of the same name in place, keeping its id and history', () => {
    const target = chat('t', [art('keep', ' hero ', { container: 'own', content: 'old text', disabled: true })]);
    const [copied] = copyArtifactToChat(hero, 'c1', target, 9, () => 'fresh').artifacts as Artifact[];
    expect(copied).toMatchObject({ id: 'keep', name: 'Hero', content: 'new text', disabled: false, sourceId: 'src', sourceChatId: 'c1', copiedAt: 9 });
    expect(copied.container).toBeUndefined();
    expect(copied.revisions).toEqual([{ content: 'old text', name: ' hero ', at: 9, by: 'edit' }]);
  });

  it('appends a new copy outside every container otherwise', () => {
    const [, copied] = copyArtifactToChat(hero, '', chat('t', [art('x', 'Villain')]), 9, () => 'fresh').artifacts as Artifact[];
    expect(copied).toEqual({ id: 'fresh', name: 'Hero', content: 'new text', sourceId: 'src', sourceChatId: '', copiedAt: 9, disabled: false });
  });
});

describe('containers', () => {
  it('deleting a container keeps its artifacts, now loose', () => {
    const boxed = createContainer(chat('c', [art('a', 'A'), art('b', 'B')]), 'box', 'a');
    expect((boxed.artifacts as Artifact[]).map((a) => a.container)).toEqual(['box', undefined]);
    const gone = deleteContainer(boxed, 'box');
    expect(gone.artifactContainers).toEqual([]);
    expect(gone.artifacts).toEqual([art('a', 'A'), art('b', 'B')]);
  });

  it('"All Off" disables every member and "All Full" re-enables them sent always', () => {
    const boxed = createContainer(chat('c', [art('a', 'A', { scope: 'ondemand' }), art('b', 'B')]), 'box', 'a');
    const off = setContainerMode(boxed, 'box', 'off');
    expect((off.artifacts as Artifact[]).map((a) => a.disabled)).toEqual([true, undefined]);
    expect((setContainerMode(off, 'box', 'full').artifacts as Artifact[])[0]).toMatchObject({ scope: 'always' });
    expect((setContainerMode(off, 'box', 'full').artifacts as Artifact[])[0].disabled).toBeUndefined();
  });
});

describe('download names and texts', () => {
  it.each([
    ['Story: Part 1/2', 'Story_Part_1_2-artifacts.md'],
    ['', 'pellin-artifacts.md'],
  ])('download all of %j is %s', (title, name) => expect(downloadAllName({ title })).toBe(name));

  it.each([
    ['  Café notes v1.2  ', 'Café_notes_v1.2'],
    ['***', '_'],
    ['', 'artifact'],
    ['x'.repeat(90), 'x'.repeat(80)],
  ])('safeFileName(%j) is %j', (name, safe) => expect(safeFileName(name)).toBe(safe));

  it('joins documents under their names, marking hidden ones', () => {
    expect(documentsText([art('a', 'A'), art('b', 'B', { disabled: true })], true)).toBe('# A\n\nA text\n\n---\n\n# B (hidden)\n\nB text');
  });
});

describe('the workspace shelf', () => {
  const folder = (shared: Artifact[] = [], extra: Partial<Folder> = {}): Folder => ({ id: 'w', name: 'W', collapsed: false, sharedArtifacts: shared, ...extra });
  const source = chat('c1', [art('a', 'Hero', { disabled: true, container: 'box' })], { folderId: 'w' });

  it('sharing twice leaves one entry, replaced in place with a fresh copiedAt', () => {
    const once = shareToWorkspaceShelf(source, folder([art('x', 'Other')]), 'a', 10)!;
    expect(once.sharedArtifacts![1]).toMatchObject({ id: 'a', sourceId: 'a', sourceChatId: 'c1', copiedAt: 10, disabled: false });
    const twice = shareToWorkspaceShelf(source, once, 'a', 20)!;
    expect(twice.sharedArtifacts!.map((a) => [a.id, a.copiedAt])).toEqual([['x', undefined], ['a', 20]]);
  });

  it.each([
    ['a chat outside the workspace', chat('c2', [art('a', 'Hero')], { folderId: 'other' }), 'a'],
    ['a gone artifact', source, 'nope'],
  ])('does nothing for %s', (_what, from, id) => expect(shareToWorkspaceShelf(from, folder(), id, 1)).toBeUndefined());
});

describe('the process chat', () => {
  it('takes a title cut to 48 characters and a marked copy outside any container as its only artifact', () => {
    const long = art('a', 'Chronicle of the Seven Kingdoms and their many wars', { container: 'box', disabled: true, scope: 'ondemand', revisions: [{ content: 'x', name: 'x', at: 1 }] });
    const made = asProcessChat(chat('fresh', [], { mode: 'dual', folderId: 'w' }), long, 'c1', 7, 'copy');
    expect(made.title).toBe('Process: Chronicle of the Seven Kingdoms and the');
    expect(made.title).toHaveLength(48);
    expect(made).toMatchObject({ id: 'fresh', mode: 'dual', folderId: 'w' });
    expect(made.artifacts).toEqual([{ id: 'copy', name: long.name, content: long.content, scope: 'always', disabled: false, sourceId: 'a', sourceChatId: 'c1', copiedAt: 7 }]);
  });
});

describe('kinds, modes and switches', () => {
  it.each([
    ['full', {}, { scope: 'ondemand', cardIndex: true }],
    ['advanced', { scope: 'ondemand', cardIndex: true }, { scope: 'ondemand' }],
    ['indexed', { scope: 'ondemand' }, { scope: 'ondemand', disabled: true }],
  ] satisfies [string, Partial<Artifact>, Partial<Artifact>][])('a click on %s moves on', (_mode, before, after) => {
    const [cycled] = cycleArtifactMode(chat('c', [art('a', 'A', before)]), 'a').artifacts as Artifact[];
    expect(cycled).toEqual(art('a', 'A', after));
  });

  it('the cycle ends back at full with the switch and card cleared', () => {
    const [back] = cycleArtifactMode(chat('c', [art('a', 'A', { disabled: true, scope: 'ondemand', cardIndex: true })]), 'a').artifacts as Artifact[];
    expect(back).toEqual(art('a', 'A', { scope: 'always' }));
  });

  it('an empty kind removes the field', () => {
    const typed = setArtifactKind(chat('c', [art('a', 'A')]), 'a', 'location');
    expect((typed.artifacts as Artifact[])[0].kind).toBe('location');
    expect('kind' in (setArtifactKind(typed, 'a', '').artifacts as Artifact[])[0]).toBe(false);
  });
});

describe('container export', () => {
  it('holds the members under their names in a file named after the container; an empty one exports nothing', () => {
    const boxed = chat('c', [art('a', 'A', { container: 'box' }), art('b', 'B'), art('d', 'D', { container: 'box', disabled: true })], {
      artifactContainers: [{ id: 'box', name: 'Story: Part 1/2' }, { id: 'empty', name: 'Empty' }],
    });
    expect(containerExport(boxed, 'box')).toEqual({ fileName: 'Story_Part_1_2.md', text: '# A\n\nA text\n\n---\n\n# D\n\nD text' });
    expect(containerExport(boxed, 'empty')).toBeUndefined();
  });
});
