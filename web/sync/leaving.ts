// Before the device leaves the account (sign-out): everything that can still
// be sent is sent, and what could not is named, with a place for the chats.

import type { SyncEngine } from './sync-engine';
import type { SyncHost } from './sync-host';

/** What has not reached the account: chats, kept elsewhere before local data goes, and other kinds that will be lost. */
export interface LeavePlan {
  count: number;
  location: string;
  keep(): Promise<void>;
  /** Other kinds that could not be sent ("settings", "folders", …). */
  unsent?: string[];
}

export async function planLeaving(device: { workspace: Pick<SyncHost, 'planBackup'>; sync: Pick<SyncEngine, 'flushAll'> }): Promise<LeavePlan | null> {
  const { chats, other } = await device.sync.flushAll();
  if (!chats.length && !other.length) return null;
  const backup = device.workspace.planBackup();
  return {
    count: chats.length,
    location: backup.location,
    unsent: other,
    keep: () => (chats.length ? backup.write(chats) : Promise.resolve()),
  };
}
