import { describe, expect, it } from 'vitest';
import { createChatCommits } from './commit';
import type { Conversation, Folder, Message } from './records';

const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({ id, title: id, mode: 'single', messages: [], createdAt: 0, updatedAt: 1, ...extra });
const shot = (id: string): Message => ({ id, role: 'user', content: '', shot: true, images: ['data:x'] });

function setup(list: Conversation[], folders: Folder[] = []) {
  const log: string[] = [];
  const state = { list, folders };
  const quickIds = new Set<string>();
  const commits = createChatCommits({
    conversations: { get: () => state.list, set: (l) => (state.list = l) },
    folders: { get: () => state.folders, set: (f) => (state.folders = f) },
    quickSaver: { saveQuickChat: async (c) => void log.push(`quick ${c.id}`), hasStatus: (id) => quickIds.has(id) },
    saveConversation: async (c) => void log.push(`save ${c.id} ${c.updatedAt}`),
    saveFolders: async (f) => void log.push(`folders ${f.length}`),
    schedulePush: (id) => log.push(`push ${id}`),
    pushFolders: async () => void log.push('push folders'),
    onSaveError: (e) => log.push(`error ${String(e)}`),
    now: () => 500,
  });
  return { commits, state, log, quickIds };
}

describe('commit and patch steps', () => {
  it('a commit expires old shots, stamps the chat, moves it first, saves and schedules the push', async () => {
    const { commits, state, log } = setup([chat('a'), chat('b')]);
    await commits.commitConversation(chat('b', { messages: [shot('1'), shot('2'), shot('3'), shot('4')] }));
    expect(state.list.map((c) => c.id)).toEqual(['b', 'a']);
    expect(state.list[0].updatedAt).toBe(500);
    expect(state.list[0].messages[0].shotExpired).toBe(true);
    expect(log).toEqual(['save b 500', 'push b']);
  });

  // Another device's clock may be ahead: its stamp is in the listed copy or in the chat handed in.
  it.each([
    ['the clock is ahead', 1, 1, 500],
    ['the listed copy is ahead', 900, 1, 901],
    ['the committed chat is ahead', 1, 900, 901],
  ])('a commit stamps a version that never goes back: %s', async (_case, listed, own, stamp) => {
    const { commits, state, log } = setup([chat('a', { updatedAt: listed })]);
    await commits.commitConversation(chat('a', { title: 'x', updatedAt: own }));
    expect(state.list[0].updatedAt).toBe(stamp);
    expect(log).toEqual([`save a ${stamp}`, 'push a']);
  });

  it('a commit without persisting changes only memory', async () => {
    const { commits, state, log } = setup([chat('a')]);
    await commits.commitConversation(chat('a', { title: 'x' }), false);
    expect([state.list[0].title, log]).toEqual(['x', []]);
  });

  it('quick chats — by flag, by their copy in memory or by a save status — go through the quick save', async () => {
    const { commits, log, quickIds } = setup([chat('m', { quick: true })]);
    quickIds.add('s');
    await commits.commitConversation(chat('m'));
    await commits.commitConversation(chat('s'));
    await commits.commitConversation(chat('f', { quick: true }));
    expect(log).toEqual(['quick m', 'quick s', 'quick f']);
  });

  it('a patch keeps the place, stamps a new version and the changed fields, and schedules the push', async () => {
    const { commits, state, log } = setup([chat('a'), chat('b', { pinned: true }), chat('q', { quick: true })]);
    await commits.patchConversation('b', { title: 'renamed', pinned: true });
    await commits.patchConversation('q', { pinned: true });
    await commits.patchConversation('missing', { title: 'x' });
    expect(state.list.map((c) => [c.id, c.title, c.updatedAt, c.fieldTimes])).toEqual([
      ['a', 'a', 1, undefined],
      ['b', 'renamed', 500, { title: 500 }],
      ['q', 'q', 500, { pinned: 500 }],
    ]);
    expect(log).toEqual(['save b 500', 'push b', 'quick q']);
  });

  it('a commit stamps the fields it changed, of the chat and of each artifact', async () => {
    const doc = { id: 'd', name: 'Doc', content: 'text' };
    const { commits, state } = setup([chat('a', { folderId: 'f1', artifacts: [doc, { ...doc, id: 'e' }] })]);
    await commits.commitConversation({ ...state.list[0], folderId: 'f2', artifacts: [{ ...doc, disabled: true }, { ...doc, id: 'e', content: 'new text' }] });
    expect(state.list[0].fieldTimes).toEqual({ folderId: 500 });
    expect(state.list[0].artifacts?.map((x) => x.fieldTimes)).toEqual([{ mode: 500 }, undefined]);
  });

  it('a quick chat patched behind its own version is stamped after it, never back', async () => {
    const { commits, state } = setup([chat('q', { quick: true, updatedAt: 900 })]);
    await commits.patchConversation('q', { pinned: true });
    expect(state.list[0].updatedAt).toBe(901);
  });

  it('a failed save is reported and the change stays in memory', async () => {
    const { state, log } = setup([chat('a')]);
    const failing = createChatCommits({
      conversations: { get: () => state.list, set: (l) => (state.list = l) },
      folders: { get: () => [], set: () => undefined },
      quickSaver: { saveQuickChat: async () => undefined, hasStatus: () => false },
      saveConversation: () => Promise.reject(new Error('disk full')),
      saveFolders: async () => undefined,
      schedulePush: () => undefined,
      pushFolders: async () => undefined,
      onSaveError: (e, what) => log.push(`error ${what} ${(e as Error).message}`),
    });
    await failing.commitConversation(chat('a', { title: 'kept' }));
    expect([state.list[0].title, log]).toEqual(['kept', ['error a disk full']]);
  });

  it('commitFolders stamps only folders that are not the records held before', async () => {
    const kept: Folder = { id: 'f1', name: 'One', updatedAt: 1 };
    const { commits, state, log } = setup([], [kept, { id: 'f2', name: 'Two', updatedAt: 1 }]);
    await commits.commitFolders([kept, { id: 'f2', name: 'Renamed', updatedAt: 1 }, { id: 'f3', name: 'New' }]);
    expect(state.folders.map((f) => f.updatedAt)).toEqual([1, 500, 500]);
    expect(state.folders[0]).toBe(kept);
    expect(log).toEqual(['folders 3', 'push folders']);
  });
});
