// The settings record at the account: its download and merge in the full
// synchronisation, its push, and the pending marker that makes a change not
// yet pushed win over the account's copy where neither side stamped a field.

import { withoutRemovedKeys, type Settings } from '../storage/settings';
import { withoutLocalSettings } from './local-fields';
import { isUsableRemoteSettings, mergeDownloadedSettings, overlayDownloadedSettings } from './merge-settings';
import type { SyncRemote } from './remote';
import { NO_LOCKED_KEYS, openDownloaded, sealForUpload, type LockedKeys, type AccountKeySealer } from './settings-seal';
import type { SyncHost } from './sync-host';

const PENDING_PREFIX = 'lumaro-settings-pending:';
const LOCKED_PREFIX = 'lq-locked-keys:';

/** Drops every account's pending marker and locked keys, once the local data they describe is gone. */
export function forgetSyncMarkers(storage: Storage): void {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key && (key.startsWith(PENDING_PREFIX) || key.startsWith(LOCKED_PREFIX))) keys.push(key);
  }
  for (const key of keys) storage.removeItem(key);
}

export interface UserValueStore<T> {
  read(userId: string): T;
  write(userId: string, value: T): void;
}

/** The time of a settings change not yet pushed, per user, as text; null when none. */
export function pendingMarkers(storage: Storage): UserValueStore<string | null> {
  return {
    read: (uid) => storage.getItem(PENDING_PREFIX + uid),
    write: (uid, value) => (value === null ? storage.removeItem(PENDING_PREFIX + uid) : storage.setItem(PENDING_PREFIX + uid, value)),
  };
}

/** Sealed key values this device cannot open yet, per user (ciphertext only). */
export function lockedKeyStore(storage: Storage): UserValueStore<LockedKeys> {
  return {
    read(uid) {
      try {
        const parsed = JSON.parse(storage.getItem(LOCKED_PREFIX + uid) ?? 'null') as LockedKeys | null;
        return parsed && typeof parsed.active === 'object' && Array.isArray(parsed.library) ? parsed : NO_LOCKED_KEYS;
      } catch {
        return NO_LOCKED_KEYS;
      }
    },
    write(uid, value) {
      if (!Object.keys(value.active).length && !value.library.length) storage.removeItem(LOCKED_PREFIX + uid);
      else storage.setItem(LOCKED_PREFIX + uid, JSON.stringify(value));
    },
  };
}

export interface SettingsSyncContext {
  remote: SyncRemote;
  host: SyncHost;
  /** The sealer of the user's vault, or null while this device has no vault key. */
  sealer(userId: string): Promise<AccountKeySealer | null>;
  locked: UserValueStore<LockedKeys>;
  pending: UserValueStore<string | null>;
  /** The run's user is still the one signed in. */
  stillSignedIn(): boolean;
}

export async function pushSettings(ctx: SettingsSyncContext, userId: string, record: Settings = ctx.host.settings()): Promise<void> {
  const data = withoutLocalSettings(record) as unknown as Record<string, unknown>;
  const sealed = await sealForUpload(data, await ctx.sealer(userId), ctx.locked.read(userId));
  await ctx.remote.pushSettingsData(sealed);
}

/** Pushes this device's record, and drops the marker unless a newer change set it again. */
async function pushPending(ctx: SettingsSyncContext, userId: string, marker: string | null): Promise<void> {
  await pushSettings(ctx, userId);
  if (marker !== null && ctx.pending.read(userId) === marker) ctx.pending.write(userId, null);
}

/**
 * The settings step of a full synchronisation: the account's record merged
 * with the one current here, field by field, at the moment it is applied, so
 * a change made here while the download was in flight wins; what the merge
 * holds beyond the account's record (and any pending change) goes back up.
 */
export async function syncSettings(ctx: SettingsSyncContext, userId: string, sameAccount: boolean): Promise<void> {
  const raw = await ctx.remote.fetchSettingsData();
  if (!isUsableRemoteSettings(raw)) return pushPending(ctx, userId, ctx.pending.read(userId));
  const stripped = withoutLocalSettings(withoutRemovedKeys(raw as Record<string, unknown>));
  const { record, locked } = await openDownloaded(stripped, await ctx.sealer(userId));
  ctx.locked.write(userId, locked);
  let pushBack = false;
  let marker = null as string | null;
  await ctx.host.updateSettings(
    (current) => {
      marker = ctx.pending.read(userId);
      if (!ctx.stillSignedIn()) return current;
      const merged = mergeDownloadedSettings(current, record as Partial<Settings>, marker !== null, sameAccount);
      const next = overlayDownloadedSettings(current, merged.record, sameAccount);
      pushBack = next.pushBack || merged.differs;
      return next.settings;
    },
    { fromAccount: true },
  );
  if (pushBack || marker !== null) await pushPending(ctx, userId, marker);
}
