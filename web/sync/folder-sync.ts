// The workspace list at the account is one record both devices write: every
// push reads the account's copy first, merges it with the list here
// (tombstoned folders out), keeps the merge here when it differs, and writes
// it over the version it read. A write that another device's overtook is read
// and merged again, so no device's folders are pushed away.

import type { Folder } from '../storage/records';
import { sameRecord } from '../storage/same-record';
import type { HeldAtAccount } from './held-at-account';
import { folderForUpload } from './local-fields';
import { mergeWorkspaceLists } from './merge-folders';
import type { SyncRemote } from './remote';
import type { SyncHost } from './sync-host';

/** Read, merge and write again this many times before giving up for this run. */
const ATTEMPTS = 5;

export interface FolderSyncContext {
  remote: SyncRemote;
  host: SyncHost;
  held: HeldAtAccount;
  /** Folders deleted here that must not come back. */
  deletedHere: ReadonlySet<string>;
}

/**
 * `idsFor` answers, for the account's folders still kept, the local folders
 * to join into them under their id (and may move chats meanwhile).
 */
export async function syncFolderList(
  ctx: FolderSyncContext,
  idsFor: (remoteKept: readonly Folder[], gone: ReadonlySet<string>) => Promise<ReadonlyMap<string, string>> = async () => new Map(),
): Promise<void> {
  const { remote, host } = ctx;
  for (let attempt = 0; attempt < ATTEMPTS; attempt++) {
    const row = await remote.fetchFolders();
    const fetched = row?.folders ?? [];
    const stones = await remote.tombstonedFolderIds([...new Set([...host.folders(), ...fetched].map((f) => f.id))]);
    const gone = new Set([...stones, ...ctx.deletedHere]);
    const remoteKept = fetched.filter((f) => !gone.has(f.id));
    const idMap = await idsFor(remoteKept, gone);
    const local = host.folders();
    const merged = mergeWorkspaceLists(local.filter((f) => !gone.has(f.id)), remoteKept, idMap);
    if (!sameRecord(merged, local)) {
      host.setFolders(merged);
      await host.saveFolders(merged);
    }
    const same = row !== null && sameRecord(merged.map(folderForUpload), row.folders);
    if (same || (await remote.pushFolders(merged, row?.base ?? null)) === 'ok') {
      ctx.held.folders(merged);
      return;
    }
  }
  throw new Error('sync push folders failed: the account kept changing the list');
}
