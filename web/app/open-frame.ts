// The main window's store over this document's storage, synchronisation bound
// to it and to the account client, loaded by the shared opening, and the
// prompt-cache records.

import type { AccountClient } from '../account/account-client';
import { registerChatSlots } from '../chat/chat-slots';
import { registerEngineView } from '../engine/register';
import { registerControlCenter } from '../control-center/register';
import { registerLibraryView } from '../library/register';
import { registerAgentRoom, registerModelTester, registerTeamPanel, registerTeamRuns } from '../team/register';
import { registerImageWork } from '../images/register';
import { registerKnowledgeView } from '../knowledge/register';
import { registerFilesPanel } from '../files/ChatFiles';
import { registerSupportView } from '../chat/tickets/SupportView';
import { ChatView } from './frame/ChatView';
import { registerArtifactPanel, registerChatRowDrop } from '../artifacts/register';
import { registerUpdatePill } from '../update/register';
import type { ChatRoad } from '../chat/generation/chat-road';
import { openChatRoad } from '../chat/generation/window-road';
import { openInbox } from '../chat/inbox/window-inbox';
import { watchBookedCharges } from '../chat/UsagePanel';
import { getLiveModels } from '../providers/live-models';
import { isNativeShell } from '../platform/bridge';
import { nativeFs } from '../platform/fs';
import * as storage from '../storage';
import { buildLiveSnapshot } from '../storage/live-snapshot';
import { downloadBackup, folderBackup } from '../sync/chat-backup';
import { syncNow } from '../sync/clock';
import { createSyncEngine, type SyncEngine } from '../sync/sync-engine';
import { BUILD_ID } from './build-id';
import type { FrameState, FrameStore } from '../store/frame-store';
import { openFrameStore } from './frame-opening';
import { applyProviderOverride } from '../store/provider-override';
import { createCacheNotes, createTraceBook } from '../store/cache-records';

// A data address, not a blob: the download must survive the reload that follows a sign-out.
const download = (name: string, text: string) =>
  storage.offerDownload(name, `data:application/json;charset=utf-8,${encodeURIComponent(text)}`);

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

/** The parts around the frame, which show before a store is open. */
export function registerPageParts(): void {
  registerUpdatePill();
}

export interface OpenedFrame {
  store: FrameStore;
  sync: SyncEngine;
  /** Prompt-cache records the send pipeline and the Control Center read and add to. */
  traces: ReturnType<typeof createTraceBook>;
  cacheNotes: ReturnType<typeof createCacheNotes>;
}

/** What the window can show while its chats are read: their rows only, nothing that acts. */
export type FirstPaint = Pick<OpenedFrame, 'store' | 'sync'>;

export async function openFrame(account: AccountClient, onFirstPaint?: (first: FirstPaint) => void): Promise<OpenedFrame> {
  await applyProviderOverride();
  // Asked for before anything can rewrite it: the replies the last run left unfinished.
  const crashSnapshot = storage.readLive();
  let chatsRead!: () => void;
  const ready = new Promise<void>((resolve) => (chatsRead = resolve));
  const { store, sync } = await openFrameStore(
    {
      storage: storage.storageLayer(),
      planBackup: () => (isNativeShell() ? folderBackup(nativeFs, storage.dataDir) : downloadBackup(download)),
      loadLiveModels: getLiveModels,
      publishLive,
      now: syncNow,
    },
    (host) =>
      createSyncEngine({
        client: account.client,
        currentUserId: account.currentUserId,
        host,
        sealer: (userId) => account.vault.sealer(userId),
        store: localStorage,
        ready,
      }),
    onFirstPaint,
  );
  chatsRead();
  const traces = createTraceBook({ load: storage.loadCacheTraces, save: storage.saveCacheTraces, logEvent: store.logEvent });
  const cacheNotes = createCacheNotes(localStorage);
  // The road opens the team's send road with its own, so the team registers first.
  registerTeamRuns();
  road = openChatRoad(store, () => publishLive(store.state), { traces, cacheNotes, scopeLog: { load: storage.loadScopeLog, save: storage.saveScopeLog }, accountId: account.currentUserId });
  registerChatSlots();
  registerEngineView();
  registerControlCenter(store);
  registerLibraryView(store);
  registerTeamPanel();
  registerModelTester();
  registerAgentRoom(store);
  registerImageWork();
  registerKnowledgeView();
  registerFilesPanel();
  registerSupportView(ChatView);
  registerArtifactPanel(store);
  registerChatRowDrop();
  road.recovery.hold(await crashSnapshot);
  road.recovery.scan();
  openInbox(store, road);
  watchBookedCharges(store);
  await traces.load();
  return { store, sync, traces, cacheNotes };
}
