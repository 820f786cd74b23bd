// The workspace of this document over the real storage layer, with the
// synchronisation engine bound to it and to the account client.

import type { AccountClient } from '../account/account-client';
import { isNativeShell } from '../platform/bridge';
import { nativeFs } from '../platform/fs';
import { dataDir, storageLayer } from '../storage';
import { downloadBackup, folderBackup } from './chat-backup';
import { syncNow } from './clock';
import { createSyncEngine, type SyncEngine } from './sync-engine';
import { openWorkspace, type Workspace } from './workspace';

// A data address, not a blob: the download must survive the reload that follows a sign-out.
function download(name: string, text: string): void {
  const a = document.createElement('a');
  a.href = `data:application/json;charset=utf-8,${encodeURIComponent(text)}`;
  a.download = name;
  a.click();
}

export interface DeviceWorkspace {
  workspace: Workspace;
  sync: SyncEngine;
}

export async function openDeviceWorkspace(account: AccountClient): Promise<DeviceWorkspace> {
  let sync: SyncEngine | undefined;
  const workspace = await openWorkspace(
    storageLayer(),
    (host) =>
      (sync = createSyncEngine({
        client: account.client,
        currentUserId: account.currentUserId,
        host,
        sealer: (userId) => account.vault.sealer(userId),
        store: localStorage,
      })),
    {
      planBackup: () => (isNativeShell() ? folderBackup(nativeFs, dataDir) : downloadBackup(download)),
      now: syncNow,
    },
  );
  return { workspace, sync: sync! };
}
