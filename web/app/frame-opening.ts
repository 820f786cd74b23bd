// Opens the main window's store over a storage layer: synchronisation is
// bound before anything can call it, then knowledge and the start-up load
// (whose repairs and housekeeping deletions reach the account too). The
// program and the synchronisation tests open the store through this one path.

import { runStartupLoad, type StartupDeps } from '../storage/startup-load';
import type { StorageLayer } from '../storage/storage';
import type { SyncKnowledgeDoc } from '../sync/shapes';
import { numberKnowledgeDocs } from '../sync/merge-knowledge';
import { createFrameStore, type FrameDeps, type FrameStore, type FrameSync } from '../store/frame-store';

export type FrameLayer = StartupDeps['storage'] &
  Pick<StorageLayer, 'flushConversation' | 'saveSettings' | 'openChatsFolder' | 'loadKnowledge' | 'saveKnowledge'> &
  Partial<Pick<StorageLayer, 'onHeldWriteSaved'>>;

export interface FrameOpening extends Omit<FrameDeps, 'storage' | 'sync'> {
  storage: FrameLayer;
}

/**
 * Settles once the chats are read; `onFirstPaint` hears earlier, when the
 * chat index gave rows to show while they are read.
 */
export async function openFrameStore<S extends FrameSync>(
  o: FrameOpening,
  bindSync: (store: FrameStore) => S,
  onFirstPaint?: (opened: { store: FrameStore; sync: S }) => void,
): Promise<{ store: FrameStore; sync: S }> {
  const { storage } = o;
  const warn = o.warn ?? ((...args: unknown[]) => console.warn(...args));
  let sync: S | undefined;
  const store = createFrameStore({
    ...o,
    storage: {
      saveConversation: (c) => storage.saveConversation(c),
      deleteConversation: (id) => storage.deleteConversation(id),
      flushConversation: (id) => storage.flushConversation(id),
      saveFolders: (list) => storage.saveFolders(list),
      saveKnowledge: (entries) => storage.saveKnowledge({ entries }),
      saveSettings: (s) => storage.saveSettings(s),
      loadSettings: () => storage.loadSettings(),
      openChatsFolder: (dir) => storage.openChatsFolder(dir),
      onHeldWriteSaved: storage.onHeldWriteSaved && ((listener) => storage.onHeldWriteSaved!(listener)),
    },
    sync: () => sync!,
  });
  const bound = bindSync(store);
  sync = bound;

  const knowledge = await storage.loadKnowledge().catch(() => undefined);
  store.set({ knowledge: numberKnowledgeDocs((knowledge?.entries ?? []) as SyncKnowledgeDoc[]) });
  // The account gate starts the first synchronisation once the session is known.
  await runStartupLoad({
    storage,
    deleteRemoteChat: (id) => bound.deleteChatRemote(id),
    startFirstSync: () => Promise.resolve(),
    setSettings: (settings) => store.set({ settings }),
    showIndexedChats: (indexedChats) => {
      store.set({ indexedChats });
      onFirstPaint?.({ store, sync: bound });
    },
    setConversations: (conversations) => store.set({ conversations, indexedChats: [] }),
    setFolders: (folders) => store.set({ folders }),
    setLastOrdinaryChat: store.setLastOrdinaryChat,
    // A row clicked while the chats were read opens its chat now that it is there.
    openQuickHome: () => {
      const clicked = store.state.activeChatId;
      if (clicked && store.state.conversations.some((c) => c.id === clicked)) store.openChat(clicked);
      else store.goQuickHome();
    },
    loadLiveModels: store.loadLiveModels,
    setWaitingForSync: (waitingForSync) => store.set({ waitingForSync }),
    setAppLoaded: () => store.set({ appLoaded: true }),
    showError: store.showError,
    warn,
    now: o.now,
  });
  return { store, sync: bound };
}
