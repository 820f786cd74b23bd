// One full synchronisation: account change, settings, folders, knowledge,
// chats. Every result is laid over the value current at the moment it is
// applied, never over a copy read before an await.

import { chatHasContent } from '../storage/quick-chats';
import type { Conversation, Folder } from '../storage/records';
import type { Settings } from '../storage/settings';
import { pushChatResolving, currentChat, mergeWithRemote, type ChatPushContext } from './chat-push';
import { knowledgeVersion, mergeKnowledge } from './merge-knowledge';
import { sameNamedFolders } from './merge-folders';
import { syncFolderList } from './folder-sync';
import { stampChatEdits } from '../storage/field-times';
import { nextVersion } from './clock';
import { joinLibraries } from './join-libraries';
import { planChatSync } from './plan';
import type { HeldAtAccount } from './held-at-account';
import type { DeletionKind } from './pending-deletions';
import { eachLimited } from './pool';
import { sameRecord } from '../storage/same-record';
import { syncSettings, type SettingsSyncContext } from './settings-sync';
import type { RowVersion, SyncKnowledgeDoc } from './shapes';

export const SYNC_WAITING = 'Some changes are still waiting to sync.';
export const ACCOUNT_CHANGED = 'the signed-in account changed during the synchronisation';

const PARALLEL = 6;

export interface FullSyncContext extends ChatPushContext, SettingsSyncContext {
  /** The versions the service is known to hold, per user; `bases` is the run's user's. */
  basesOf(userId: string): Map<string, number>;
  /** Deletions made here that the account has not recorded yet; retried at every run. */
  retryDeletions(): Promise<boolean>;
  /** Deleted on this device, recorded at the account or not: never pulled back. */
  deletedHere(kind: DeletionKind): ReadonlySet<string>;
  /** What the run's user's account is known to hold of folders and knowledge. */
  held: HeldAtAccount;
  heldOf(userId: string): HeldAtAccount;
  /** Records a chat deleted by the run at the account (now or at a later run). */
  deleteChat(id: string): Promise<void>;
}

/** A run belongs to one user: it stops between steps once somebody else is signed in. */
function checkUser(ctx: FullSyncContext): void {
  if (!ctx.stillSignedIn()) throw new Error(ACCOUNT_CHANGED);
}

const KEY_RESET: Partial<Settings> = { apiKey: '', openrouterApiKey: '', routewayApiKey: '' };

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;
const listed = (words: readonly string[]) => (words.length < 2 ? words.join('') : `${words.slice(0, -1).join(', ')} and ${words[words.length - 1]}`);

/**
 * Step 1: this device held another account's data. Chats, workspaces and
 * knowledge documents that account is not known to hold are kept aside first.
 */
async function leavePreviousAccount(ctx: FullSyncContext, previous: string): Promise<void> {
  const { host } = ctx;
  const synced = ctx.basesOf(previous);
  const held = ctx.heldOf(previous);
  const unsynced = host.chats().filter((c) => chatHasContent(c) && synced.get(c.id) !== c.updatedAt);
  const folders = held.foldersUnsent(host.folders()) ? host.folders() : undefined;
  const docs = held.knowledgeUnsent(host.knowledge());
  const knowledge = docs.length ? host.knowledge() : undefined;
  const kept = [
    ...(unsynced.length ? [plural(unsynced.length, 'chat')] : []),
    ...(folders ? ['the workspaces'] : []),
    ...(docs.length ? [plural(docs.length, 'knowledge document')] : []),
  ];
  if (kept.length) {
    const backup = host.planBackup();
    await backup.write(unsynced, { ...(folders ? { folders } : {}), ...(knowledge ? { knowledge } : {}) });
    const one = kept.length === 1 && !folders && unsynced.length + docs.length === 1;
    const text = listed(kept);
    host.notify(`${text[0].toUpperCase()}${text.slice(1)} of the previous account had not reached it yet; ${one ? 'it was' : 'they were'} kept in ${backup.location}.`);
  }
  for (const c of host.chats()) await host.deleteChatFile(c.id);
  host.setChats([]);
  host.selectChat(null);
  host.setFolders([]);
  await host.saveFolders([]);
  host.setKnowledge([]);
  await host.saveKnowledge([]);
}

// Not marked pending: a marker now would push this device's settings over the account's instead of downloading them.
async function adoptAccount(ctx: FullSyncContext, userId: string, otherAccount: boolean): Promise<void> {
  await ctx.host
    .updateSettings(
      (current) => {
        const next: Settings = { ...current, lastSyncUserId: userId };
        if (otherAccount) {
          Object.assign(next, KEY_RESET);
          delete next.savedProviderKeys;
          delete next.deletedProviderTokenIds;
        }
        return next;
      },
      { fromAccount: true },
    )
    .catch(() => undefined);
}

/** Local folders named like one of the account's join it; their chats move with a new version, so every device sees the move. */
async function joinSameNamedFolders(ctx: FullSyncContext, remoteKept: readonly Folder[], gone: ReadonlySet<string>): Promise<Map<string, string>> {
  const { remote, host } = ctx;
  const idMap = sameNamedFolders(host.folders().filter((f) => !gone.has(f.id)), remoteKept);
  if (!idMap.size) return idMap;
  const moved = host.chats().filter((c) => c.folderId !== undefined && idMap.has(c.folderId));
  const movedGone = new Set(await remote.tombstonedChatIds(moved.map((c) => c.id)));
  for (const before of moved) {
    const chat = currentChat(host, before.id);
    if (!chat || chat.folderId === undefined || !idMap.has(chat.folderId)) continue;
    const at = ctx.now();
    const next = { ...stampChatEdits(chat, { ...chat, folderId: idMap.get(chat.folderId) }, at), updatedAt: nextVersion(chat.updatedAt, at) };
    host.setChats(host.chats().map((c) => (c.id === next.id ? next : c)));
    await host.saveChat(next);
    if (chatHasContent(next) && !movedGone.has(next.id)) {
      const ok = await pushChatResolving(ctx, next.id, ctx.bases.get(next.id) ?? null, false, () => undefined).catch(() => false);
      if (!ok) ctx.bases.delete(next.id);
    }
  }
  return idMap;
}

const syncFolders = (ctx: FullSyncContext) =>
  syncFolderList({ ...ctx, deletedHere: ctx.deletedHere('folders') }, (remoteKept, gone) => joinSameNamedFolders(ctx, remoteKept, gone));

async function syncKnowledge(ctx: FullSyncContext): Promise<void> {
  const { remote, host } = ctx;
  const index = await remote.fetchKnowledgeIndex();
  const localVersions = new Map(host.knowledge().map((d) => [d.id, knowledgeVersion(d)]));
  const wanted = index.filter((r) => localVersions.get(r.id) !== r.updatedAt).map((r) => r.id);
  const allIds = [...new Set([...localVersions.keys(), ...index.map((r) => r.id)])];
  const [fetched, gone] = await Promise.all([remote.fetchKnowledgeDocs(wanted), remote.tombstonedKnowledgeIds(allIds)]);

  checkUser(ctx);
  const merged = mergeKnowledge(host.knowledge(), fetched, new Set([...gone, ...ctx.deletedHere('knowledge')]));
  host.setKnowledge(merged);
  await host.saveKnowledge(merged);

  const rows = new Map(index.map((r) => [r.id, r.updatedAt]));
  ctx.held.knowledge(merged.filter((d) => knowledgeVersion(d) === rows.get(d.id)));
  const toPush = merged.filter((d) => knowledgeVersion(d) !== rows.get(d.id));
  let failed = false;
  await eachLimited(toPush, PARALLEL, async (doc: SyncKnowledgeDoc) => {
    // A conflict is left for the next run.
    await remote.pushKnowledgeDoc(doc, rows.get(doc.id) ?? null).then(
      (result) => result === 'ok' && ctx.held.knowledge([doc]),
      (e: Error) => {
        console.warn(e.message);
        failed = true;
      },
    );
  });
  if (failed) throw new Error('sync push knowledge failed');
}

function firstOrdinaryChat(list: readonly Conversation[]): string | null {
  return list.find((c) => !c.library)?.id ?? null;
}

async function dropTombstoned(ctx: FullSyncContext, gone: ReadonlySet<string>): Promise<void> {
  const { host } = ctx;
  const doomed = host.chats().filter((c) => gone.has(c.id));
  if (!doomed.length) return;
  for (const c of doomed) await host.deleteChatFile(c.id);
  const rest = host.chats().filter((c) => !gone.has(c.id));
  host.setChats(rest);
  const selected = host.selectedChatId();
  if (selected !== null && gone.has(selected)) host.selectChat(firstOrdinaryChat(rest));
}

/** Pulled versions laid over the chats as they are now, in one step; answers the ids that must go back up. */
async function applyPulls(ctx: FullSyncContext, pulled: Map<string, { chat: Conversation; base: number }>): Promise<string[]> {
  const { host } = ctx;
  const results: Conversation[] = [];
  const pushBack: string[] = [];
  const deleted = ctx.deletedHere('chats');
  for (const [id, row] of pulled) {
    // Deleted here while the run was fetching: the copy must not come back.
    if (deleted.has(id)) continue;
    const local = currentChat(host, id);
    const result = mergeWithRemote(local, row.chat, row.base, ctx.now());
    ctx.bases.set(id, row.base);
    if (result.updatedAt !== row.base) pushBack.push(id);
    if (local && sameRecord(result, local)) continue;
    if (result.messages.length > row.chat.messages.length) {
      const n = result.messages.length - row.chat.messages.length;
      host.logEvent('sync_merged', `${result.title || 'chat'}: kept ${n} local message${n === 1 ? '' : 's'} the cloud copy was missing`);
    }
    results.push(result);
  }
  if (!results.length) return pushBack;
  const byId = new Map(results.map((c) => [c.id, c]));
  const list = host.chats().filter((c) => !byId.has(c.id));
  list.push(...results);
  list.sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0));
  host.setChats(list);
  if (host.selectedChatId() === null && !host.showingStartView()) host.selectChat(firstOrdinaryChat(list));
  await Promise.all(results.map((c) => host.saveChat(c)));
  return pushBack;
}

/** One Library chat per account: the others' documents join the oldest, which goes back up; the others are deleted. */
async function joinLibraryChats(ctx: FullSyncContext, deleted: ReadonlySet<string>): Promise<string[]> {
  const { host } = ctx;
  const joined = joinLibraries(host.chats(), deleted, ctx.now());
  if (!joined) return [];
  const { keeper, gone } = joined;
  const doomed = new Set(gone);
  host.setChats(host.chats().filter((c) => !doomed.has(c.id)).map((c) => (c.id === keeper.id ? keeper : c)));
  const selected = host.selectedChatId();
  if (selected !== null && doomed.has(selected)) host.selectChat(keeper.id);
  await host.saveChat(keeper);
  for (const id of gone) {
    await host.deleteChatFile(id);
    await ctx.deleteChat(id);
  }
  return [keeper.id];
}

async function syncChats(ctx: FullSyncContext): Promise<boolean> {
  const { remote, host } = ctx;
  const localIds = host.chats().map((c) => c.id);
  const [goneLocal, fullIndex] = await Promise.all([remote.tombstonedChatIds(localIds), remote.fetchChatIndex()]);
  const known = new Set(localIds);
  const goneRemote = await remote.tombstonedChatIds(fullIndex.map((r) => r.id).filter((id) => !known.has(id)));
  const gone = new Set([...goneLocal, ...goneRemote, ...ctx.deletedHere('chats')]);
  checkUser(ctx);
  // A Library chat deleted elsewhere may hold documents added here since: they join the kept one after the pulls.
  const isLibrary = new Set(host.chats().filter((c) => c.library).map((c) => c.id));
  await dropTombstoned(ctx, new Set([...gone].filter((id) => !isLibrary.has(id))));

  const index: RowVersion[] = fullIndex.filter((r) => !gone.has(r.id));
  const rows = new Map(index.map((r) => [r.id, r.updatedAt]));
  for (const row of index) {
    if (currentChat(host, row.id)?.updatedAt === row.updatedAt) {
      ctx.bases.set(row.id, row.updatedAt);
      host.setRemoteStatus(row.id, 'synced', row.updatedAt);
    }
  }

  const plan = planChatSync(host.chats(), index);
  let failed = false;
  const pulled = new Map<string, { chat: Conversation; base: number }>();
  await eachLimited(plan.pull, PARALLEL, async (id) => {
    try {
      const row = await remote.fetchChat(id);
      if (row && chatHasContent(row.chat)) pulled.set(id, row);
    } catch (e) {
      console.warn((e as Error).message);
      failed = true;
    }
  });
  checkUser(ctx);
  const pushBack = await applyPulls(ctx, pulled);
  checkUser(ctx);
  pushBack.push(...(await joinLibraryChats(ctx, gone)));
  await dropTombstoned(ctx, gone);
  checkUser(ctx);

  const toPush = [...new Set([...plan.push.map((c) => c.id), ...pushBack])].filter((id) => !gone.has(id));
  await eachLimited(toPush, PARALLEL, async (id) => {
    const report = (status: 'pending' | 'synced' | 'error', version?: number) => {
      if (status !== 'synced' || currentChat(host, id)?.updatedAt === version) host.setRemoteStatus(id, status, version);
    };
    try {
      if (!(await pushChatResolving(ctx, id, ctx.bases.get(id) ?? null, rows.has(id), report))) failed = true;
    } catch (e) {
      console.warn((e as Error).message);
      ctx.bases.delete(id);
      failed = true;
    }
  });
  return !failed;
}

async function step(label: string, run: () => Promise<void>): Promise<boolean> {
  try {
    await run();
    return true;
  } catch (e) {
    console.warn(label, (e as Error).message);
    return false;
  }
}

export async function runFullSync(ctx: FullSyncContext, userId: string): Promise<void> {
  const { host } = ctx;
  checkUser(ctx);
  const previous = host.settings().lastSyncUserId;
  const otherAccount = !!previous && previous !== userId;
  if (otherAccount) {
    await leavePreviousAccount(ctx, previous);
    // The settings here are not this account's: nothing of them may win over its copy.
    ctx.pending.write(userId, null);
    // What this account held when this device last had its data says nothing about the data pulled now.
    ctx.bases.clear();
  }
  checkUser(ctx);
  if (previous !== userId) await adoptAccount(ctx, userId, otherAccount);
  const sameAccount = !otherAccount;

  let ok = await ctx.retryDeletions();
  for (const [label, run] of [
    ['settings sync failed (continuing to folders/chats)', () => syncSettings(ctx, userId, sameAccount)],
    ['folders sync failed (continuing to chats)', () => syncFolders(ctx)],
    ['knowledge sync failed (continuing to chats)', () => syncKnowledge(ctx)],
  ] as const) {
    checkUser(ctx);
    ok = (await step(label, run)) && ok;
  }
  checkUser(ctx);
  try {
    ok = (await syncChats(ctx)) && ok;
  } catch (e) {
    if ((e as Error).message === ACCOUNT_CHANGED) throw e;
    console.warn('chats sync failed', (e as Error).message);
    ok = false;
  }
  if (!ok) throw new Error(SYNC_WAITING);
}
