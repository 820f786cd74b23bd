// Before the device leaves the account (sign-out): everything that can still
// be sent is sent, and what could not is named, with a place for the chats.

import type { LeavePlan } from '../account/useAccount';
import type { SyncEngine } from './sync-engine';
import type { SyncHost } from './sync-host';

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
