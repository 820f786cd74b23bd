import { describe, expect, it } from 'vitest';
import type { Conversation, Folder } from '../storage/records';
import { planAutoArchive, QUICK_IDLE_MS } from '../storage/quick-chats';
import { archivedGroup, flatChats, pinnedChats, ungroupedChats, workspaceChats } from './chat-lists';
import { archiveStatusText, quickList } from './quick-home';

const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: id,
  mode: 'single',
  messages: [{ id: `${id}-m`, role: 'user', content: 'hi' }],
  createdAt: 1,
  updatedAt: 1,
  ...extra,
});
const folder = (id: string, extra: Partial<Folder> = {}): Folder => ({ id, name: id, createdAt: 1, ...extra });

const folders = [folder('w1'), folder('w2'), folder('old', { archived: true })];
const chats: Conversation[] = [
  chat('plain', { folderId: 'w1', updatedAt: 5 }),
  chat('pinned', { folderId: 'w1', pinned: true, updatedAt: 9 }),
  chat('archived', { folderId: 'w1', archived: true }),
  chat('quick', { quick: true, updatedAt: 50 }),
  chat('quick-archived', { quick: true, archived: true }),
  chat('swarm', { folderId: 'w1', swarm: {} }),
  chat('other', { folderId: 'w2', updatedAt: 7 }),
  chat('orphan', { folderId: 'gone', updatedAt: 3 }),
  chat('loose', { updatedAt: 2 }),
  chat('pinned-orphan', { folderId: 'gone', pinned: true }),
  chat('in-old', { folderId: 'old' }),
  chat('in-old-archived', { folderId: 'old', archived: true }),
  chat('old-library', { folderId: 'old', library: true }),
];
const ids = (list: readonly Conversation[]) => list.map((c) => c.id);

describe('the sidebar lists', () => {
  it.each([
    ['a workspace group leaves out pinned, archived, quick and system chats', () => workspaceChats(chats, 'w1'), ['plain']],
    ['the Pinned group holds every pinned unarchived chat, wherever it lives', () => pinnedChats(chats), ['pinned', 'pinned-orphan']],
    [
      'Pinned leaves out a chat whose pin an archive cleared, and system chats',
      () => pinnedChats([chat('a', { pinned: true, archived: true }), chat('s', { pinned: true, voice: true })]),
      [],
    ],
    ['Ungrouped holds unpinned chats whose workspace is gone or missing', () => ungroupedChats(chats, folders), ['orphan', 'loose']],
    ['a workspace chosen in mode "chats" lists its chats newest first, pinned ones too', () => flatChats(chats, 'w1'), ['pinned', 'plain']],
    ['"Recent" lists every workspace, newest first', () => flatChats(chats, undefined), ['pinned', 'other', 'plain', 'orphan', 'loose', 'pinned-orphan', 'in-old']],
  ])('%s', (_name, list, expected) => {
    expect(ids(list())).toEqual(expected);
  });

  it('"Recent" stops at the 15 most recently updated chats', () => {
    const many = Array.from({ length: 17 }, (_, i) => chat(`c${i}`, { updatedAt: i }));
    const recent = flatChats(many, undefined);
    expect(recent).toHaveLength(15);
    expect(recent[0].id).toBe('c16');
    expect(recent[14].id).toBe('c2');
  });

  it('the Archived group holds archived workspaces with all their chats, and loose archived chats; its count counts chats', () => {
    const group = archivedGroup(chats, folders, 'recentGroup');
    expect(group.folders.map((g) => [g.folder.id, ids(g.chats)])).toEqual([['old', ['in-old', 'in-old-archived']]]);
    expect(ids(group.chats)).toEqual(['archived']);
    expect(group.count).toBe(3);
  });

  it('an archived chat inside an archived workspace is counted once', () => {
    const group = archivedGroup([chat('x', { folderId: 'old', archived: true })], folders, 'alpha');
    expect(group.chats).toEqual([]);
    expect(group.count).toBe(1);
  });
});

describe('the quick chats at the 24 hour mark', () => {
  const NOW = 10 * QUICK_IDLE_MS;
  const quick = (id: string, idle: number) => chat(id, { quick: true, updatedAt: NOW - idle });

  it.each([
    [QUICK_IDLE_MS - 1, [], 'Archives in 0h 0m 1s'],
    [QUICK_IDLE_MS, ['q'], 'Archiving shortly · 24 hours inactive'],
  ])('idle %i ms: archived %j, menu reads %s', (idle, archived, text) => {
    const list = [quick('q', idle)];
    expect(planAutoArchive(list, NOW).archiveIds).toEqual(archived);
    expect(archiveStatusText(list[0], list, NOW, false)).toBe(text);
    expect(ids(quickList(list, false, NOW))).toEqual(['q']);
  });
});
