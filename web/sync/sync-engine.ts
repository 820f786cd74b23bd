// Synchronisation of one main window with the signed-in account: the full
// synchronisation (one at a time, later requests share it), the debounced
// chat and settings pushes, the deletion hooks, and the retry waker.

import type { SupabaseClient } from '@supabase/supabase-js';
import { chatHasContent } from '../storage/quick-chats';
import { createRetryWaker } from '../storage/retry-waker';
import type { Conversation } from '../storage/records';
import { pushChatResolving, currentChat } from './chat-push';
import { syncNow } from './clock';
import { ACCOUNT_CHANGED, runFullSync, type FullSyncContext } from './full-sync';
import { syncFolderList, type FolderSyncContext } from './folder-sync';
import { heldAtAccount } from './held-at-account';
import { knowledgeVersion } from './merge-knowledge';
import { pendingDeletions, type DeletionKind } from './pending-deletions';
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
  /** The browser store for the pending marker, the pending deletions and the locked keys. */
  store: Storage;
  now?: () => number;
  /** Replaces the service calls of one user (tests). */
  remote?: (userId: string) => SyncRemote;
  /** Settles once the host's chats are read: no full synchronisation starts before. */
  ready?: Promise<unknown>;
}

/** What leaving the account would lose: chats it does not hold, and the other kinds that could not be sent. */
export interface FlushResult {
  chats: Conversation[];
  /** "settings", "folders", "knowledge documents". */
  other: string[];
}

export type SyncEngine = ReturnType<typeof createSyncEngine>;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createSyncEngine(deps: SyncEngineDeps) {
  const { host, currentUserId } = deps;
  const now = deps.now ?? syncNow;
  const remotes = new Map<string, SyncRemote>();
  const remoteFor = (userId: string): SyncRemote => {
    let remote = remotes.get(userId);
    if (!remote) {
      remote = deps.remote?.(userId) ?? createSyncRemote(deps.client, () => userId, now);
      remotes.set(userId, remote);
    }
    return remote;
  };
  const allBases = new Map<string, Map<string, number>>();
  const basesOf = (userId: string) => {
    let bases = allBases.get(userId);
    if (!bases) allBases.set(userId, (bases = new Map()));
    return bases;
  };
  const locked = lockedKeyStore(deps.store);
  const pending = pendingMarkers(deps.store);
  const deletions = pendingDeletions(deps.store);
  const heldOf = heldAtAccount();
  // Ids are never reused: what was deleted here is never pulled again while this document lives.
  const deletedHere: Record<DeletionKind, Set<string>> = { chats: new Set(), knowledge: new Set(), folders: new Set() };

  const removeAtAccount: Record<DeletionKind, (remote: SyncRemote, id: string) => Promise<void>> = {
    chats: (remote, id) => remote.deleteChatRemote(id),
    knowledge: (remote, id) => remote.deleteKnowledgeRemote(id),
    folders: (remote, id) => remote.tombstoneFolder(id),
  };
  const deletionLabel: Record<DeletionKind, string> = { chats: 'sync delete chat', knowledge: 'sync delete knowledge', folders: 'sync delete folder' };

  /** Records the deletion at the account; until it is recorded it stays pending. Answers whether it is recorded. */
  async function deleteAtAccount(userId: string, kind: DeletionKind, id: string): Promise<boolean> {
    try {
      await removeAtAccount[kind](remoteFor(userId), id);
      deletions.remove(userId, kind, id);
      return true;
    } catch (e) {
      console.warn(deletionLabel[kind], errorText(e));
      return false;
    }
  }

  async function retryDeletions(userId: string): Promise<boolean> {
    let ok = true;
    for (const kind of ['chats', 'knowledge', 'folders'] as const) {
      for (const id of deletions.ids(userId, kind)) ok = (await deleteAtAccount(userId, kind, id)) && ok;
    }
    return ok;
  }

  /** Everything a run or a push of one user needs; every call carries that user. */
  function contextFor(userId: string): FullSyncContext {
    return {
      remote: remoteFor(userId),
      host,
      bases: basesOf(userId),
      basesOf,
      now,
      sealer: deps.sealer,
      locked,
      pending,
      stillSignedIn: () => currentUserId() === userId,
      retryDeletions: () => retryDeletions(userId),
      deletedHere: (kind) => new Set([...deletedHere[kind], ...deletions.ids(userId, kind)]),
      held: heldOf(userId),
      heldOf,
      deleteChat: (id) => deleteChatRemote(id, userId),
    };
  }

  const pushTimers = new Map<string, ReturnType<typeof setTimeout>>();
  let settingsTimer: ReturnType<typeof setTimeout> | undefined;
  let running: { userId: string; done: Promise<void> } | null = null;
  let lastSignedIn: string | null = null;

  const isSignedIn = () => currentUserId() !== null;
  const settled = (p: Promise<unknown> | undefined) => p?.then(() => undefined, () => undefined) ?? Promise.resolve();

  /**
   * Starts the full synchronisation or joins the running one of the same user;
   * another user's run is left to stop first. Failures reach the caller only
   * when `report` is set.
   */
  function runFirstSync(report = false): Promise<void> {
    const userId = currentUserId();
    if (!userId) return Promise.resolve();
    if (running?.userId !== userId) {
      const run = { userId, done: settled(running?.done).then(() => settled(deps.ready)).then(() => runFullSync(contextFor(userId), userId)) };
      running = run;
      void settled(run.done).then(() => {
        if (running === run) running = null;
      });
    }
    return running.done.catch((e: unknown) => {
      console.warn('initial sync failed', errorText(e));
      if (report && errorText(e) !== ACCOUNT_CHANGED) throw e;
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
    await settled(running?.done);
    if (currentUserId() !== userId) return;
    const chat = currentChat(host, id);
    if (!chat || !chatHasContent(chat)) return;
    const ctx = contextFor(userId);
    if (await ctx.remote.isChatTombstoned(id)) return;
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
    pending.write(userId, String(Date.now()));
    clearTimeout(settingsTimer);
    settingsTimer = setTimeout(() => void pushPendingSettings().catch((e: unknown) => console.warn('sync push settings', errorText(e))), SETTINGS_PUSH_DELAY_MS);
  }

  /** Pushes the settings when a change is pending; throws when the push fails (the mark stays). */
  async function pushPendingSettings(): Promise<void> {
    const userId = currentUserId();
    if (!userId) return;
    const marker = pending.read(userId);
    if (marker === null) return;
    await pushSettings(contextFor(userId), userId);
    if (currentUserId() === userId && pending.read(userId) === marker) pending.write(userId, null);
  }

  /** Chats with content whose current version the account is not known to hold. */
  const unsyncedChats = (): Conversation[] => {
    const userId = currentUserId();
    const bases = userId ? basesOf(userId) : new Map<string, number>();
    return host.chats().filter((c) => chatHasContent(c) && bases.get(c.id) !== c.updatedAt);
  };

  /** Pushes the knowledge documents whose version the account does not hold, but those deleted there; answers whether it holds them all (a conflict waits for the next run). */
  async function pushChangedKnowledge(userId: string): Promise<boolean> {
    const remote = remoteFor(userId);
    const rows = new Map((await remote.fetchKnowledgeIndex()).map((r) => [r.id, r.updatedAt]));
    const held = heldOf(userId);
    const changed = host.knowledge().filter((d) => knowledgeVersion(d) !== rows.get(d.id));
    // Deleted at the account meanwhile: nothing to send, and no write may bring it back.
    const gone = new Set(await remote.tombstonedKnowledgeIds(changed.map((d) => d.id)));
    let ok = true;
    for (const doc of host.knowledge()) {
      if (gone.has(doc.id)) continue;
      const sent = knowledgeVersion(doc) === rows.get(doc.id) || (await remote.pushKnowledgeDoc(doc, rows.get(doc.id) ?? null)) === 'ok';
      if (sent) held.knowledge([doc]);
      ok &&= sent;
    }
    return ok;
  }

  /**
   * Sends everything the account may not hold yet, now, before the device
   * leaves the account: pending deletions, settings, folders, knowledge and
   * chats. Answers what still has not reached it (deletions left pending are
   * kept per user and retried at the next run here).
   */
  async function flushAll(): Promise<FlushResult> {
    cancelChatPushes();
    clearTimeout(settingsTimer);
    const userId = currentUserId();
    if (!userId) return { chats: unsyncedChats(), other: [] };
    await settled(running?.done);
    const ctx = contextFor(userId);
    const other: string[] = [];
    const attempt = async (what: string, job: () => Promise<unknown>) => {
      const ok = await job().then(
        (result) => result !== false,
        (e: unknown) => (console.warn(`sync flush ${what}`, errorText(e)), false),
      );
      if (!ok) other.push(what);
    };
    // Deletions that still fail stay pending for this user's next run here.
    await retryDeletions(userId);
    await attempt('settings', () => pushPendingSettings());
    await attempt('folders', () => syncFolderList(folderContext(userId)));
    await attempt('knowledge documents', () => pushChangedKnowledge(userId));
    const waiting = unsyncedChats();
    // A push must never revive a chat whose deletion could not be ruled out: unread tombstones leave every chat waiting.
    const stones = await ctx.remote.tombstonedChatIds(waiting.map((c) => c.id)).catch(() => null);
    const gone = new Set(stones ?? []);
    for (const chat of stones ? waiting : []) {
      if (gone.has(chat.id) || currentUserId() !== userId) continue;
      await pushChatResolving(ctx, chat.id, ctx.bases.get(chat.id) ?? null, false, () => undefined).catch((e: unknown) =>
        console.warn('sync push chat', errorText(e)),
      );
    }
    return { chats: unsyncedChats().filter((c) => !gone.has(c.id)), other };
  }

  /** The chats flushing left behind (see `flushAll`). */
  const flushPushes = async (): Promise<Conversation[]> => (await flushAll()).chats;

  /** The deletion hooks: the record is gone here; the account records it now or at a later run. */
  async function deleteRemote(kind: DeletionKind, id: string, userId = currentUserId()): Promise<void> {
    deletedHere[kind].add(id);
    if (!userId) return;
    deletions.add(userId, kind, id);
    await deleteAtAccount(userId, kind, id);
  }

  async function deleteChatRemote(id: string, userId = currentUserId()): Promise<void> {
    clearTimeout(pushTimers.get(id));
    pushTimers.delete(id);
    await deleteRemote('chats', id, userId);
  }

  const deleteKnowledgeRemote = (id: string): Promise<void> => deleteRemote('knowledge', id);

  const tombstoneFolder = (id: string): Promise<void> => deleteRemote('folders', id);

  const folderContext = (userId: string): FolderSyncContext => ({
    remote: remoteFor(userId),
    host,
    held: heldOf(userId),
    deletedHere: new Set([...deletedHere.folders, ...deletions.ids(userId, 'folders')]),
  });

  /** After a folder-list save: merged with the account's list (tombstoned folders leave it) and pushed. */
  async function pushFolderList(): Promise<void> {
    const userId = currentUserId();
    if (!userId) return;
    await syncFolderList(folderContext(userId)).catch((e: unknown) => console.warn('sync push folders', errorText(e)));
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
    flushAll,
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
