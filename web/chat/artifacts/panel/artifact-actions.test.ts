import { describe, expect, it } from 'vitest';
import type { Conversation } from '../../../storage/records';
import { chatDocuments, type Artifact } from '../records';
import {
  copyArtifactToChat,
  createContainer,
  deleteContainer,
  documentsText,
  downloadAllName,
  promoteToShelf,
  safeFileName,
  setContainerMode,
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
