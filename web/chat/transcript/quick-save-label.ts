// The save and sync state a quick chat's heading shows: the first condition
// that holds wins, so a failed local save always outranks anything about sync.

import type { SaveStatus } from '../../storage/quick-save';

export interface QuickSaveFacts {
  status: SaveStatus | undefined;
  updatedAt: number | undefined;
  online: boolean;
  signedIn: boolean;
}

export function quickSaveLabel({ status, updatedAt, online, signedIn }: QuickSaveFacts): string {
  if (status?.local === 'error') return 'Not saved — retry';
  if (status?.local === 'saving') return 'Saving on this device…';
  if (!online) return 'Saved on this device · Offline';
  if (!signedIn) return 'Saved on this device · Sync off';
  if (status?.remote === 'synced' && status.remoteAt === updatedAt) return 'Saved on this device · Synced';
  if (status?.remote === 'error') return 'Saved on this device · Retrying sync';
  if (status?.remote === 'pending') return 'Saved on this device · Sync pending';
  return 'Saved on this device · Sync not confirmed';
}
