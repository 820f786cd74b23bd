// Synchronisation of one main window with the signed-in account: the full
// synchronisation (one at a time, later requests share it), the debounced
// chat and settings pushes, the deletion hooks, and the retry waker.

import type { SupabaseClient } from '@supabase/supabase-js';
import { createRetryWaker } from '../storage/retry-waker';
import type { Conversation, Folder } from '../storage/records';
import { pushChatResolving, currentChat } from './chat-push';
import { syncNow } from './clock';
import { runFullSync, type FullSyncContext } from './full-sync';
import { createSyncRemote, type SyncRemote } from './remote';
import type { AccountKeySealer } from './settings-seal';
import { watchOnline, type OnlineFlag } from './online-flag';
import { lockedKeyStore, pendingMarkers, pushSettings } from './settings-sync';
import type { SyncHost } from './sync-host';

export const CHAT_PUSH_DELAY_MS = 2_500;
export const SETTINGS_PUSH_DELAY_MS = 1_500;

export interface SyncEngineDeps {
  client: SupabaseClient;
  currentUserId(): string | null;
  host: SyncHost;
  /** The sealer of the user's provider-key vault, or null while this device has none. */
  sealer(userId: string): Promise<AccountKeySealer | null>;
  /** The browser store for the pending marker and the locked keys. */
  store: Storage;
  now?: () => number;
  /** Replaces the service calls (tests). */
  remote?: SyncRemote;
}

export type SyncEngine = ReturnType<typeof createSyncEngine>;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createSyncEngine(deps: SyncEngineDeps) {
  const { host, currentUserId } = deps;
  const now = deps.now ?? syncNow;
  const remote = deps.remote ?? createSyncRemote(deps.client, currentUserId, now);
  const ctx: FullSyncContext = {
    remote,
    host,
    bases: new Map(),
    basesUser: { id: null },
    now,
    sealer: deps.sealer,
    locked: lockedKeyStore(deps.store),
    pending: pendingMarkers(deps.store),
  };
  const pushTimers = new Map<string, ReturnType<typeof setTimeout>>();
  let settingsTimer: ReturnType<typeof setTimeout> | undefined;
  let running: Promise<void> | null = null;
  let lastSignedIn: string | null = null;

  const isSignedIn = () => currentUserId() !== null;

  /** Starts the full synchronisation or joins the running one; failures reach the caller only when `report` is set. */
  function runFirstSync(report = false): Promise<void> {
    const userId = currentUserId();
    if (!userId) return Promise.resolve();
    running ??= runFullSync(ctx, userId).finally(() => {
      running = null;
    });
    return running.catch((e: unknown) => {
      console.warn('initial sync failed', errorText(e));
      if (report) throw e;
    });
  }

  function cancelChatPushes(): void {
    for (const timer of pushTimers.values()) clearTimeout(timer);
    pushTimers.clear();
  }

  /** The sign-in event: another user's pending pushes are dropped before the first synchronisation. */
  function signedIn(userId: string): Promise<void> {
    if (userId !== lastSignedIn) {
      cancelChatPushes();
      host.clearRemoteStatuses();
    }
    lastSignedIn = userId;
    return runFirstSync(false);
  }

  async function firePush(id: string, userId: string): Promise<void> {
    await running?.catch(() => undefined);
    if (currentUserId() !== userId) return;
    const chat = currentChat(host, id);
    if (!chat || chat.messages.length === 0) return;
    if (await remote.isChatTombstoned(id)) return;
    if (currentUserId() !== userId) return;
    const counter = host.writeCounter(id);
    const report = (status: 'pending' | 'synced' | 'error', version?: number) => {
      const ownMerge = status === 'synced' && currentChat(host, id)?.updatedAt === version;
      if (currentUserId() === userId && (host.writeCounter(id) === counter || ownMerge)) host.setRemoteStatus(id, status, version);
    };
    try {
      await pushChatResolving(ctx, id, ctx.bases.get(id) ?? null, false, report);
    } catch (e) {
      ctx.bases.delete(id);
      report('error');
      console.warn('sync push chat', errorText(e));
    }
  }

  function schedulePush(id: string): void {
    const userId = currentUserId();
    if (!userId) return;
    host.setRemoteStatus(id, 'pending');
    clearTimeout(pushTimers.get(id));
    pushTimers.set(
      id,
      setTimeout(() => {
        pushTimers.delete(id);
        void firePush(id, userId);
      }, CHAT_PUSH_DELAY_MS),
    );
  }

  function markSettingsPending(): void {
    const userId = currentUserId();
    if (!userId) return;
    ctx.pending.write(userId, String(Date.now()));
    clearTimeout(settingsTimer);
    settingsTimer = setTimeout(() => void pushPendingSettings(), SETTINGS_PUSH_DELAY_MS);
  }

  async function pushPendingSettings(): Promise<void> {
    const userId = currentUserId();
    if (!userId) return;
    const marker = ctx.pending.read(userId);
    try {
      await pushSettings(ctx, userId);
      if (currentUserId() === userId && ctx.pending.read(userId) === marker) ctx.pending.write(userId, null);
    } catch (e) {
      console.warn('sync push settings', errorText(e));
    }
  }

  /** Chats with messages whose current version the account is not known to hold. */
  const unsyncedChats = (): Conversation[] =>
    host.chats().filter((c) => c.messages.length > 0 && ctx.bases.get(c.id) !== c.updatedAt);

  /**
   * Pushes every chat the account may not hold yet, now, before the device
   * leaves the account; answers the chats that still have not reached it.
   */
  async function flushPushes(): Promise<Conversation[]> {
    cancelChatPushes();
    if (!isSignedIn()) return unsyncedChats();
    await running?.catch(() => undefined);
    const waiting = unsyncedChats();
    const gone = new Set(await remote.tombstonedChatIds(waiting.map((c) => c.id)).catch(() => [] as string[]));
    for (const chat of waiting) {
      if (gone.has(chat.id)) continue;
      await pushChatResolving(ctx, chat.id, ctx.bases.get(chat.id) ?? null, false, () => undefined).catch((e: unknown) =>
        console.warn('sync push chat', errorText(e)),
      );
    }
    return unsyncedChats().filter((c) => !gone.has(c.id));
  }

  async function deleteChatRemote(id: string): Promise<void> {
    clearTimeout(pushTimers.get(id));
    pushTimers.delete(id);
    if (!isSignedIn()) return;
    await remote.deleteChatRemote(id).catch((e: unknown) => console.warn('sync delete chat', errorText(e)));
  }

  async function deleteKnowledgeRemote(id: string): Promise<void> {
    if (!isSignedIn()) return;
    await remote.deleteKnowledgeRemote(id).catch((e: unknown) => console.warn('sync delete knowledge', errorText(e)));
  }

  const tombstoneFolder = (id: string): Promise<void> => (isSignedIn() ? remote.tombstoneFolder(id) : Promise.resolve());

  /** After a folder-list save: tombstoned folders leave the list, the rest is pushed. */
  async function pushFolderList(list: Folder[]): Promise<void> {
    if (!isSignedIn()) return;
    try {
      const gone = new Set(await remote.tombstonedFolderIds(list.map((f) => f.id)));
      let kept = list;
      if (gone.size) {
        kept = host.folders().filter((f) => !gone.has(f.id));
        host.setFolders(kept);
        await host.saveFolders(kept);
      }
      await remote.pushFolders(kept);
    } catch (e) {
      console.warn('sync push folders', errorText(e));
    }
  }

  let online: OnlineFlag | undefined;

  /**
   * Runs the full synchronisation about once a minute while signed in, online,
   * visible and idle, backing off after failures; woken by the browser's cues.
   */
  function startWaker(): () => void {
    const flag = (online ??= watchOnline());
    const waker = createRetryWaker(
      () => runFirstSync(true),
      () => isSignedIn() && flag.online() && document.visibilityState !== 'hidden' && !host.isGenerating(),
    );
    const wake = () => waker.wake();
    const events: [EventTarget, string][] = [
      [window, 'online'],
      [window, 'pageshow'],
      [window, 'focus'],
      [document, 'visibilitychange'],
    ];
    for (const [target, name] of events) target.addEventListener(name, wake);
    wake();
    return () => {
      waker.stop();
      flag.stop();
      online = undefined;
      for (const [target, name] of events) target.removeEventListener(name, wake);
    };
  }

  return {
    isSignedIn,
    runFirstSync,
    signedIn,
    schedulePush,
    markSettingsPending,
    cancelChatPushes,
    flushPushes,
    unsyncedChats,
    deleteChatRemote,
    deleteKnowledgeRemote,
    tombstoneFolder,
    pushFolderList,
    startWaker,
    /** A full synchronisation is running. */
    isRunning: () => running !== null,
    /** The online flag while the waker runs. */
    online: () => online,
  };
}
