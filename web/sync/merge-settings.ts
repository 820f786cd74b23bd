// A settings record downloaded from the account merged with the local one
// field by field (`mergeFields`), then laid over it.

import { KEY_FIELDS } from '../models/key-fields';
import { mergeFields, SETTINGS_RULES } from '../storage/field-times';
import { mergeProviderKeys } from '../storage/provider-keys';
import { sameRecord } from '../storage/same-record';
import type { Settings } from '../storage/settings';
import { LOCAL_SETTINGS_KEYS, withoutLocalSettings } from './local-fields';

export interface MergedSettings {
  record: Partial<Settings>;
  /** The merge holds something the downloaded record lacks: it goes back up. */
  differs: boolean;
}

/**
 * Each field from the side that changed it last; a field neither stamped from
 * the account's record, or from this one while a change here is pending. The
 * local record counts only when it is this account's.
 */
export function mergeDownloadedSettings(local: Settings, remote: Partial<Settings>, localPending: boolean, sameAccount: boolean): MergedSettings {
  if (!sameAccount) return { record: remote, differs: false };
  const record = mergeFields(withoutLocalSettings(local) as Partial<Settings>, remote, SETTINGS_RULES, localPending);
  return { record, differs: !sameRecord(record, remote) };
}

const blank = (v: unknown) => typeof v !== 'string' || v.trim() === '';

export interface DownloadedSettings {
  settings: Settings;
  /** The local record had a key the account's record lacks: push it back. */
  pushBack: boolean;
}

/**
 * `local` is the record current at the moment of applying, `remote` the
 * downloaded one (already without the device-bound keys, its key values
 * opened); `sameAccount` is false when the device held another account's data.
 */
export function overlayDownloadedSettings(local: Settings, remote: Partial<Settings>, sameAccount: boolean): DownloadedSettings {
  const next = { ...local, ...remote } as Settings;
  // A field the account's record removed later than it was set here stays removed.
  for (const key of Object.keys(remote.fieldTimes ?? {})) {
    if (!(key in remote)) delete (next as unknown as Record<string, unknown>)[key];
  }
  for (const key of LOCAL_SETTINGS_KEYS) {
    const own = (local as unknown as Record<string, unknown>)[key];
    const target = next as unknown as Record<string, unknown>;
    if (own === undefined) delete target[key];
    else target[key] = own;
  }
  next.webSearch = remote.webAutoVersion ? (remote.webSearch ?? local.webSearch) : 'auto';
  next.webAutoVersion = 1;
  for (const field of KEY_FIELDS) {
    next[field] = !blank(remote[field]) ? (remote[field] as string) : sameAccount ? (local[field] ?? '') : '';
  }
  const keys = mergeProviderKeys(sameAccount ? local : {}, remote);
  next.savedProviderKeys = keys.savedProviderKeys;
  next.deletedProviderTokenIds = keys.deletedProviderTokenIds;
  const pushBack = sameAccount && KEY_FIELDS.some((f) => !blank(local[f]) && blank(remote[f]));
  return { settings: next, pushBack };
}

/** A downloaded record counts only when it has at least one key. */
export const isUsableRemoteSettings = (r: Record<string, unknown> | null): r is Partial<Settings> => !!r && Object.keys(r).length > 0;
