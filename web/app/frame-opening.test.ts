import { describe, expect, it } from 'vitest';
import type { Conversation } from '../storage/records';
import { CHATS_DIR, testStorage } from '../storage/testing/storage-env';
import type { FrameStore, FrameSync } from '../store/frame-store';
import { openFrameStore } from './frame-opening';

const chat = (id: string, i: number): Conversation => ({
  id,
  quick: true,
  quickSeq: i,
  title: `chat ${id}`,
  mode: 'single',
  messages: [{ id: `${id}-m`, role: 'user', content: 'hi' }],
  createdAt: Date.now() - 1000 + i,
  updatedAt: Date.now() - 1000 + i,
});

const sync = (pushed: string[]): FrameSync => ({
  schedulePush: (id) => void pushed.push(id),
  markSettingsPending: () => undefined,
  deleteChatRemote: async (id) => void pushed.push(`delete ${id}`),
  pushFolderList: async () => undefined,
});

describe('opening the main window over a chat index', () => {
  it('paints the index’s rows while the chats are read, writes nothing before, and opens a row clicked meanwhile', async () => {
    const first = testStorage();
    for (const [i, id] of ['a', 'b'].entries()) await first.storage.saveConversation(chat(id, i + 1));
    await first.storage.listConversations();
    await first.storage.flushChatIndex();

    const t = testStorage({ fs: first.fs });
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const read = t.fs.readTextFile;
    t.fs.readTextFile = async (p) => {
      if (/\/(a|b)\.json$/.test(p)) await gate;
      return read(p);
    };
    const writes = t.fs.written.length;
    const pushed: string[] = [];
    let painted: FrameStore | undefined;
    const opened = openFrameStore(
      { storage: t.storage, planBackup: () => ({ location: 'nowhere', write: async () => undefined }), loadLiveModels: async () => [] },
      () => sync(pushed),
      ({ store }) => (painted = store),
    );
    await expect.poll(() => painted?.state.indexedChats.map((c) => c.title)).toEqual(['chat b', 'chat a']);
    const store = painted!;
    expect(store.state.conversations).toEqual([]);
    store.openChat('a');

    release();
    await opened;
    expect(store.state.indexedChats).toEqual([]);
    expect(store.state.conversations.map((c) => c.messages.length)).toEqual([1, 1]);
    expect(store.state.activeChatId).toBe('a');
    // Nothing was written to a chat: no placeholder replaced a file.
    expect(t.fs.written.slice(writes).filter((p) => p.startsWith(`${CHATS_DIR}/`) && !p.endsWith('chat-index.json'))).toEqual([]);
    expect(pushed).toEqual([]);
  });
});
