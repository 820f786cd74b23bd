// The main window's store over this document's storage, synchronisation bound
// to it and to the account client, and the start-up load.

import type { AccountClient } from '../../account/account-client';
import { registerChatSlots } from '../../chat/chat-slots';
import type { ChatRoad } from '../../chat/generation/chat-road';
import { openChatRoad } from '../../chat/generation/window-road';
import { getLiveModels } from '../../chat/live-models';
import { isNativeShell } from '../../platform/bridge';
import { nativeFs } from '../../platform/fs';
import * as storage from '../../storage';
import { buildLiveSnapshot } from '../../storage/live-snapshot';
import { runStartupLoad } from '../../storage/startup-load';
import { downloadBackup, folderBackup } from '../../sync/chat-backup';
import { syncNow } from '../../sync/clock';
import type { SyncKnowledgeDoc } from '../../sync/shapes';
import { createSyncEngine, type SyncEngine } from '../../sync/sync-engine';
import { BUILD_ID } from '../build-id';
import { createFrameStore, type FrameState, type FrameStore } from './frame-store';
import { applyProviderOverride } from './provider-override';

// A data address, not a blob: the download must survive the reload that follows a sign-out.
function download(name: string, text: string): void {
  const a = document.createElement('a');
  a.href = `data:application/json;charset=utf-8,${encodeURIComponent(text)}`;
  a.download = name;
  a.click();
}

/** This window's send road: the snapshot lists its replies and recovery offers. */
let road: ChatRoad | undefined;

export function publishLive(state: FrameState): void {
  // Nothing is written before the last run's snapshot was taken: it may hold replies to recover.
  if (!isNativeShell() || !road?.recovery.held()) return;
  const replies = road.liveReplies();
  storage.writeLive(
    buildLiveSnapshot({
      now: Date.now(),
      build: BUILD_ID,
      settings: state.settings,
      generations: replies.generations,
      chat: (id) => state.conversations.find((c) => c.id === id),
      committed: replies.committed,
      journal: replies.journal,
      events: state.events,
    }),
  );
}

export interface OpenedFrame {
  store: FrameStore;
  sync: SyncEngine;
}

export async function openFrame(account: AccountClient): Promise<OpenedFrame> {
  await applyProviderOverride();
  // Asked for before anything can rewrite it: the replies the last run left unfinished.
  const crashSnapshot = storage.readLive();
  let sync: SyncEngine | undefined;
  const store = createFrameStore({
    storage: {
      saveConversation: storage.saveConversation,
      deleteConversation: storage.deleteConversation,
      flushConversation: storage.flushConversation,
      saveFolders: storage.saveFolders,
      saveKnowledge: (entries) => storage.saveKnowledge({ entries }),
      saveSettings: storage.saveSettings,
      loadSettings: storage.loadSettings,
      openChatsFolder: storage.openChatsFolder,
    },
    sync: () => sync!,
    planBackup: () => (isNativeShell() ? folderBackup(nativeFs, storage.dataDir) : downloadBackup(download)),
    loadLiveModels: getLiveModels,
    publishLive,
    now: syncNow,
  });
  road = openChatRoad(store, () => publishLive(store.state));
  const held = crashSnapshot.then((found) => road!.recovery.hold(found));
  registerChatSlots();
  sync = createSyncEngine({
    client: account.client,
    currentUserId: account.currentUserId,
    host: store,
    sealer: (userId) => account.vault.sealer(userId),
    store: localStorage,
  });
  const knowledge = await storage.loadKnowledge().catch(() => undefined);
  store.set({ knowledge: (knowledge?.entries ?? []) as SyncKnowledgeDoc[] });
  // The first synchronisation starts when the account reports its session.
  await runStartupLoad({
    storage,
    deleteRemoteChat: (id) => sync!.deleteChatRemote(id),
    startFirstSync: () => Promise.resolve(),
    setSettings: (settings) => store.set({ settings }),
    setConversations: (conversations) => store.set({ conversations }),
    setFolders: (folders) => store.set({ folders }),
    setLastOrdinaryChat: store.setLastOrdinaryChat,
    openQuickHome: store.goQuickHome,
    loadLiveModels: store.loadLiveModels,
    setWaitingForSync: (waitingForSync) => store.set({ waitingForSync }),
    setAppLoaded: () => store.set({ appLoaded: true }),
    showError: store.showError,
    warn: (...args) => console.warn(...args),
    now: syncNow,
  });
  await held;
  road.recovery.scan();
  return { store, sync };
}
