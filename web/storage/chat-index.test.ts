import { describe, expect, it } from 'vitest';
import type { DirEntry } from '../platform/fs';
import { CHAT_INDEX_FILE, indexedChat, trustedRows } from './chat-index';
import { chatHasContent } from './quick-chats';
import type { Conversation } from './records';
import { CHATS_DIR, testStorage } from './testing/storage-env';

const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: `title ${id}`,
  mode: 'single',
  messages: [{ id: `${id}-m`, role: 'user', content: 'hi' }],
  createdAt: 1,
  updatedAt: 1,
  ...extra,
});
const file = (name: string, size: number, modified_ms: number): DirEntry => ({ name, is_file: true, is_directory: false, is_symlink: false, size, modified_ms });
const entry = (id: string, size: number, modifiedMs: number, extra: Partial<Conversation> = {}) => ({
  name: `${id}.json`,
  size,
  modifiedMs,
  row: indexedChat(chat(id, extra)),
});
const index = (...entries: unknown[]) => JSON.stringify({ version: 1, entries });

describe('trustedRows', () => {
  const a = entry('a', 100, 5.25, { updatedAt: 1 });
  const b = entry('b', 200, 7, { updatedAt: 9 });
  it.each([
    ['every entry matching its file, newest first', index(a, b), [file('a.json', 100, 5.25), file('b.json', 200, 7)], ['b', 'a']],
    ['a file of another size', index(a, b), [file('a.json', 101, 5.25), file('b.json', 200, 7)], ['b']],
    ['a file changed since, same size', index(a, b), [file('a.json', 100, 5.26), file('b.json', 200, 7)], ['b']],
    ['a file gone (deleted or moved aside)', index(a, b), [file('a.json.corrupt-9', 100, 5.25), file('b.json', 200, 7)], ['b']],
    ['a file the index has no entry for', index(b), [file('a.json', 100, 5.25), file('b.json', 200, 7)], ['b']],
    ['a listing without sizes and times', index(a), [{ name: 'a.json', is_file: true, is_directory: false, is_symlink: false }], []],
    ['a folder entry of the same name', index(a), [{ ...file('a.json', 100, 5.25), is_file: false, is_directory: true }], []],
    ['an index that does not parse', '{"version":1,"entries":[', [file('a.json', 100, 5.25)], []],
    ['an index of another version', JSON.stringify({ version: 2, entries: [a] }), [file('a.json', 100, 5.25)], []],
    ['an entry of the wrong shape among good ones', index({ ...a, row: { id: '../x', title: 'x', messages: [], indexedContent: true } }, b), [file('a.json', 100, 5.25), file('b.json', 200, 7)], ['b']],
    ['a row that carries messages', index({ ...a, row: { ...a.row, messages: [{ id: 'm' }] } }), [file('a.json', 100, 5.25)], []],
    ['an old folder without an index', undefined, [file('a.json', 100, 5.25)], []],
  ])('%s', (_case, text, listing, ids) => {
    expect(trustedRows(text, listing).map((r) => r.id)).toEqual(ids);
  });

  it('a row keeps what the sidebar reads and no transcript', () => {
    const full = chat('q', { quick: true, pinned: true, folderId: 'f', archived: false, swarm: { big: 'x'.repeat(1000) }, summary: 'long' });
    const row = indexedChat(full);
    expect(row).toEqual({
      id: 'q',
      title: 'title q',
      mode: 'single',
      createdAt: 1,
      updatedAt: 1,
      quick: true,
      pinned: true,
      folderId: 'f',
      archived: false,
      swarm: true,
      messages: [],
      indexedContent: true,
    });
    expect(chatHasContent(row)).toBe(true);
    expect(chatHasContent(indexedChat(chat('e', { messages: [] })))).toBe(false);
  });
});

describe('the chat index of a storage layer', () => {
  const path = (id: string) => `${CHATS_DIR}/${id}.json`;
  const json = (v: unknown) => JSON.stringify(v, null, 2);

  /** A layer that has read its chats and written its index, and the next start over the same files. */
  async function started(chats: Conversation[]) {
    const t = testStorage();
    await t.fs.mkdir(CHATS_DIR);
    for (const c of chats) await t.fs.writeTextFile(path(c.id), json(c));
    await t.storage.listConversations();
    await t.storage.flushChatIndex();
    return { t, restart: () => testStorage({ fs: t.fs }) };
  }
  const titles = async (s: { storage: { listIndexedChats(): Promise<Conversation[]> } }) => (await s.storage.listIndexedChats()).map((c) => c.title);

  it('is written after the full read and read back at the next start', async () => {
    const { t, restart } = await started([chat('a', { updatedAt: 2 }), chat('b', { updatedAt: 3 })]);
    expect(t.fs.files.has(`${CHATS_DIR}/${CHAT_INDEX_FILE}`)).toBe(true);
    expect(await titles(restart())).toEqual(['title b', 'title a']);
    // The index itself is no chat.
    expect((await restart().storage.listConversations()).map((c) => c.id).sort()).toEqual(['a', 'b']);
  });

  it('gives nothing for an old folder without an index, and the full read is as before', async () => {
    const t = testStorage();
    await t.fs.mkdir(CHATS_DIR);
    await t.fs.writeTextFile(path('a'), json(chat('a')));
    expect(await t.storage.listIndexedChats()).toEqual([]);
    expect((await t.storage.listConversations()).map((c) => c.id)).toEqual(['a']);
  });

  it('follows saves and deletes once they landed, written once for a burst', async () => {
    const { t, restart } = await started([chat('a'), chat('b')]);
    const before = t.fs.written.length;
    await t.storage.saveConversation(chat('a', { title: 'renamed' }));
    await t.storage.saveConversation(chat('c', { title: 'new' }));
    await t.storage.deleteConversation('b');
    await t.storage.flushChatIndex();
    expect(t.fs.written.slice(before).filter((p) => p.endsWith(CHAT_INDEX_FILE))).toHaveLength(1);
    expect((await titles(restart())).sort()).toEqual(['new', 'renamed']);
  });

  it('leaves out a save that failed and a file changed, moved aside or removed behind its back', async () => {
    const { t, restart } = await started([chat('a'), chat('b'), chat('c'), chat('d')]);
    t.fs.fail = (op, p) => (op === 'write' && p === path('a') ? 'disk full' : undefined);
    await expect(t.storage.saveConversation(chat('a', { title: 'unsaved' }))).rejects.toThrow('disk full');
    t.fs.fail = () => undefined;
    await t.storage.flushChatIndex();
    await t.fs.writeTextFile(path('b'), json(chat('b', { title: 'edited elsewhere' })));
    await t.fs.writeTextFile(path('c'), '{ not json');
    await t.fs.remove(path('d'));
    const next = restart();
    expect(await titles(next)).toEqual(['title a']);
    // The full read shows the files' truth: the edit, not the broken file, which is moved aside.
    expect((await next.storage.listConversations()).map((c) => c.title).sort()).toEqual(['edited elsewhere', 'title a']);
    expect([...t.fs.files.keys()].some((p) => p.startsWith(`${path('c')}.corrupt-`))).toBe(true);
  });

  it('a row of the index is never saved', async () => {
    const { restart } = await started([chat('a')]);
    const next = restart();
    const [row] = await next.storage.listIndexedChats();
    await expect(next.storage.saveConversation(row)).rejects.toThrow('is not read yet and was not saved');
    expect(JSON.parse(next.fs.files.get(path('a'))!).messages).toHaveLength(1);
  });

  it('is removed when the device is cleared and not written again', async () => {
    const { t } = await started([chat('a')]);
    await t.storage.saveConversation(chat('a', { title: 'pending index write' }));
    await t.storage.clearAllLocalData();
    await t.storage.flushChatIndex();
    expect([...t.fs.files.keys()].filter((p) => p.startsWith(CHATS_DIR))).toEqual([]);
  });
});
