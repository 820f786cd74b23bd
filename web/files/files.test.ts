import { describe, expect, it } from 'vitest';
import { createFolderStore } from './folder-store';
import { memoryFiles } from './testing';
import { folderSlug, uniqueFolderName } from './folder-names';
import { fileNameProblem, newFilePath, renameTargetPath } from './paths';
import { acceptedRoot, createChatFolder } from './chat-folder';
import type { Conversation } from '../storage/records';

describe('folder names', () => {
  it.each([
    ['Kapitel Über Straßen', 'kapitel-uber-stra-en'],
    ['Café Crème', 'cafe-creme'],
    ['Проект', 'workspace'],
    ['', 'workspace'],
    ['CON', 'con-ws'],
    ['Lpt1.Txt', 'lpt1-txt'],
    ['a'.repeat(60), 'a'.repeat(48)],
    [`${'b'.repeat(47)} c`, 'b'.repeat(47)],
  ])('%s → %s', (title, slug) => expect(folderSlug(title)).toBe(slug));

  it('takes the first free suffix, case-insensitively, then a time stamp', () => {
    expect(uniqueFolderName('Notes', [])).toBe('notes');
    expect(uniqueFolderName('Notes', ['NOTES'])).toBe('notes-2');
    expect(uniqueFolderName('Notes', ['notes', 'notes-2', 'notes-3'])).toBe('notes-4');
    const all = ['notes', ...Array.from({ length: 498 }, (_, i) => `notes-${i + 2}`)];
    expect(uniqueFolderName('Notes', all, 1234)).toBe('notes-1234');
  });
});

describe('typed file names', () => {
  const long = `${'a'.repeat(198)}.md`;
  it.each([
    ['draft', 'draft.md'],
    ['  data.json ', 'data.json'],
    ['notes.2', 'notes.2.md'],
    ['.env', '.env.md'],
    ['report.verylongext', 'report.verylongext.md'],
  ])('%s becomes %s', (typed, path) => expect(newFilePath(undefined, typed)).toBe(path));

  it('puts a new file into its folder and refuses a slash', () => {
    expect(newFilePath('sub', 'a')).toBe('sub/a.md');
    expect(() => newFilePath(undefined, 'notes/a')).toThrow('A name cannot contain a slash.');
  });

  it.each([
    ['  ', 'Give it a name.'],
    ['notes/a', 'A name cannot contain a slash.'],
    ['a\\b', 'A name cannot contain a slash.'],
    ['a?b', 'illegal character in: a?b'],
    ['lpt1.txt', 'reserved Windows name: lpt1.txt'],
    ['draft.', 'path segment ends in a dot or space: draft.'],
    ['C:x', 'absolute path: C:x'],
    ['..', 'unsafe path segment in: ..'],
    [long, `path too long: ${long}`],
    ['console.md', undefined],
  ])('%s: %s', (typed, problem) => expect(fileNameProblem(typed)).toBe(problem));

  it('renames within the same folder and checks the result', () => {
    expect(renameTargetPath('sub/a.md', ' b.md ')).toBe('sub/b.md');
    expect(() => renameTargetPath('sub/a.md', 'nul')).toThrow('reserved Windows name: nul');
  });
});

describe('the folder listing', () => {
  it('walks folders first in locale order, hides dot-names and system files, skips unreadable folders', async () => {
    const files = memoryFiles(
      {
        '/r/readme.md': 'x'.repeat(300),
        '/r/Zeta.md': '',
        '/r/notes/a.md': 'x'.repeat(1600),
        '/r/.git/config': 'x',
        '/r/Thumbs.db': 'x',
        '/r/desktop.ini': 'x',
        '/r/thumbs.db': 'x',
        '/r/locked/b.md': 'x',
      },
      new Set(['/r/locked']),
    );
    const listed = await createFolderStore('/r/', files).list();
    expect(listed.map((e) => [e.path, e.dir, e.size])).toEqual([
      ['locked', true, 0],
      ['notes', true, 0],
      ['notes/a.md', false, 1600],
      ['readme.md', false, 300],
      ['thumbs.db', false, 1],
      ['Zeta.md', false, 0],
    ]);
  });

  it('reads folders ten levels down and lists, but does not read, the eleventh', async () => {
    const deep = Array.from({ length: 12 }, (_, i) => `d${i + 1}`).join('/');
    const listed = await createFolderStore('/r', memoryFiles({ [`/r/${deep}/f.md`]: 'x' })).list();
    expect(listed.map((e) => e.path).at(-1)).toBe(Array.from({ length: 11 }, (_, i) => `d${i + 1}`).join('/'));
  });

  it('answers an empty list for a missing root and refuses paths that break the rules', async () => {
    const files = memoryFiles({});
    const store = createFolderStore('/r', files);
    expect(await store.list()).toEqual([]);
    await expect(store.read('../chats/x.json')).rejects.toThrow('unsafe path segment in: ../chats/x.json');
    await expect(store.remove('C:/x')).rejects.toThrow('absolute path: C:/x');
    await store.write('/etc/passwd', 'x');
    expect(Object.keys(files.files)).toEqual(['/r/etc/passwd']);
  });
});

describe('a chat folder', () => {
  const chat = (filesRoot?: string): Conversation => ({ id: 'c', title: '', mode: 'single', messages: [], createdAt: 0, updatedAt: 0, ...(filesRoot ? { filesRoot } : {}) });
  it.each([
    ['/d/chat-files/notes', '/d/chat-files/notes'],
    ['/d/chat-files/notes/', '/d/chat-files/notes'],
    ['/d/chat-files', undefined],
    ['/d/chat-files/../chats', undefined],
    ['/d/chat-files/a/b', undefined],
    ['/home/u', undefined],
    [undefined, undefined],
  ])('root %s is accepted as %s', (root, accepted) => expect(acceptedRoot(chat(root), '/d/')).toBe(accepted));

  it('passes over a folder that stands in chat-files without a chat', async () => {
    const files = memoryFiles({ '/d/chat-files/notes-3/x.md': '' });
    const create = () => createChatFolder(' Notes ', ['/d/chat-files/notes', '/d/chat-files/notes-2'], { dataDir: async () => '/d', files });
    expect(await create()).toBeUndefined();
    (window as { __LQ_NATIVE__?: unknown }).__LQ_NATIVE__ = {};
    try {
      expect((await create())?.root).toBe('/d/chat-files/notes-4');
    } finally {
      delete (window as { __LQ_NATIVE__?: unknown }).__LQ_NATIVE__;
    }
  });
});

describe('the files button', () => {
  it('names what it does and is drawn live once the chat has its folder', async () => {
    const { registerFilesPanel } = await import('./ChatFiles');
    const { registeredPanels } = await import('../ui/panels');
    registerFilesPanel();
    const files = registeredPanels.files!;
    const ctx = (filesRoot?: string) => ({ store: undefined as never, chat: { id: 'c', filesRoot } as Conversation });
    expect([files.title(ctx()), files.live?.(ctx())]).toEqual(['Files — give this chat its own folder on disk', false]);
    expect([files.title(ctx('/data/chat-files/notes')), files.live?.(ctx('/data/chat-files/notes'))]).toEqual(["Files — this chat's own folder on disk", true]);
  });
});
