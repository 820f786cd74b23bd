import { describe, expect, it } from 'vitest';
import type { Conversation, Folder } from '../storage/records';
import { DEFAULT_SETTINGS } from '../storage/settings';
import { planGroupDeletion } from './chat-lists';
import { createFrameStore } from './frame-store';

const chat = (id: string, folderId?: string, extra: Partial<Conversation> = {}): Conversation => ({
  id, title: id, mode: 'single', messages: [], createdAt: 1, updatedAt: 100, ...(folderId ? { folderId } : {}), ...extra,
});
const folder = (id: string, name: string, createdAt?: number, extra: Partial<Folder> = {}): Folder => ({ id, name, ...(createdAt === undefined ? {} : { createdAt }), ...extra });

describe('planGroupDeletion', () => {
  const chats = [chat('a', 'w'), chat('b', 'w', { archived: true }), chat('c', 'w'), chat('d', 'r')];
  it('names the counts and the newest other group, archived groups included, first in list order on a tie', () => {
    const folders = [folder('w', 'Work', 9), folder('r', 'Research', 5), folder('x', 'Old', 7, { archived: true }), folder('y', 'Tie', 7)];
    const plan = planGroupDeletion('w', chats, folders);
    expect(plan.chats.map((c) => c.id)).toEqual(['a', 'b', 'c']);
    expect(plan.heir?.id).toBe('x');
    expect(plan.question).toBe('Delete this workspace? Its 3 chat(s) (1 archived) will move to "Old" (not deleted).');
  });

  it('asks nothing for an empty group and unfiles the chats of the last one', () => {
    expect(planGroupDeletion('r', [chat('a', 'w')], [folder('w', 'Work'), folder('r', 'Research')])).toEqual({ chats: [], heir: folder('w', 'Work') });
    expect(planGroupDeletion('w', [chat('a', 'w')], [folder('w', 'Work')]).question).toBe(
      'Delete this workspace? Its 1 chat(s) will become unfiled (this is your last workspace) (not deleted).',
    );
  });
});

/** `atTombstone` describes the store at the moment a deletion is recorded at the account. */
function setup(conversations: Conversation[], folders: Folder[], atTombstone?: () => string) {
  const log: string[] = [];
  const store = createFrameStore({
    storage: {
      saveConversation: async (c) => void log.push(`save ${c.id} ${c.folderId ?? '-'} ${c.updatedAt}`),
      deleteConversation: async () => undefined,
      flushConversation: async () => undefined,
      saveFolders: async (f) => void log.push(`folders ${f.map((x) => x.id).join(',')}`),
      saveKnowledge: async () => undefined,
      saveSettings: async () => undefined,
      loadSettings: async () => ({ ...DEFAULT_SETTINGS }),
      openChatsFolder: async () => [],
    },
    sync: () => ({
      schedulePush: (id) => log.push(`push ${id}`),
      markSettingsPending: () => undefined,
      deleteChatRemote: async () => undefined,
      pushFolderList: async () => void log.push('push folders'),
      tombstoneFolder: async (id) => {
        log.push(`tombstone ${id}`);
        if (atTombstone) log.push(`then ${atTombstone()}`);
        throw new Error('offline');
      },
    }),
    planBackup: () => ({ location: '', write: async () => undefined }),
    loadLiveModels: async () => [],
    warn: () => undefined,
    now: () => 1_000,
  });
  store.set({ conversations, folders, appLoaded: true });
  return { store, log };
}

describe('deleting a workspace group', () => {
  const folders = [folder('w', 'Work', 9), folder('r', 'Research', 5)];
  const chats = () => [chat('a', 'w'), chat('d', 'r'), chat('b', 'w', { archived: true })];

  it('"No" changes nothing', async () => {
    const { store, log } = setup(chats(), folders);
    const asked: string[] = [];
    await store.deleteWorkspaceGroup('w', (q) => (asked.push(q), false));
    expect(asked).toHaveLength(1);
    expect(log).toEqual([]);
    expect(store.state.folders).toEqual(folders);
    expect(store.state.conversations).toEqual(chats());
  });

  it('moves the chats in place as new versions, pushes each and tombstones the group; a failed tombstone is ignored', async () => {
    const { store, log } = setup(chats(), folders);
    await store.deleteWorkspaceGroup('w', () => true);
    expect(store.state.folders.map((f) => f.id)).toEqual(['r']);
    expect(store.state.conversations.map((c) => [c.id, c.folderId, c.updatedAt])).toEqual([['a', 'r', 1_000], ['d', 'r', 100], ['b', 'r', 1_000]]);
    // The move carries its own change time, so a later unrelated edit elsewhere does not bring the old group back.
    expect(store.state.conversations.map((c) => c.fieldTimes?.folderId)).toEqual([1_000, undefined, 1_000]);
    expect(log).toEqual(['save a r 1000', 'push a', 'save b r 1000', 'push b', 'tombstone w', 'folders r', 'push folders']);
  });

  it('has moved and saved every chat to the heir before the account records the deletion', async () => {
    const { store, log } = setup(chats(), folders, () => store.state.conversations.map((c) => `${c.id}:${c.folderId}`).join(' '));
    await store.deleteWorkspaceGroup('w', () => true);
    const stone = log.indexOf('tombstone w');
    expect(log[stone + 1]).toBe('then a:r d:r b:r');
    expect(log.slice(0, stone)).toEqual(expect.arrayContaining(['save a r 1000', 'save b r 1000']));
  });

  it('deletes an empty group without asking, and unfiles the chats of the last group', async () => {
    const empty = setup([chat('a', 'w')], folders);
    await empty.store.deleteWorkspaceGroup('r', () => {
      throw new Error('asked');
    });
    expect(empty.store.state.folders.map((f) => f.id)).toEqual(['w']);
    const last = setup([chat('a', 'w')], [folder('w', 'Work')]);
    await last.store.deleteWorkspaceGroup('w', () => true);
    expect(last.store.state.conversations[0]).not.toHaveProperty('folderId');
  });
});
