// Provider key values never reach the account service in the clear. Before a
// settings upload every key value is sealed; after a download every sealed
// value this device can open is opened. Values it cannot open (no vault key
// yet, or a stale one) are kept aside as they came, so that an upload from this
// device carries them on instead of wiping them at the service.

import { isAccountSealed, isDeviceSealed, KEY_FIELDS, type ProviderKeyField, type SavedProviderKey } from '../models/key-fields';

export interface AccountKeySealer {
  seal(plain: string): Promise<string>;
  /** The plain text, or null when this device cannot open the value. */
  open(sealed: string): Promise<string | null>;
}

/** Sealed values this device could not open, per account. */
export interface LockedKeys {
  active: Partial<Record<ProviderKeyField, string>>;
  library: SavedProviderKey[];
}

export const NO_LOCKED_KEYS: LockedKeys = { active: {}, library: [] };

type KeyRecord = Partial<Record<ProviderKeyField, unknown>> & {
  savedProviderKeys?: unknown;
  deletedProviderTokenIds?: unknown;
};

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const libraryOf = (r: KeyRecord): SavedProviderKey[] => (Array.isArray(r.savedProviderKeys) ? (r.savedProviderKeys as SavedProviderKey[]) : []);

/** Values this device holds in a form it cannot open itself are not uploaded at all. */
const usable = (v: string) => !isDeviceSealed(v);

async function sealEntry(entry: SavedProviderKey, sealer: AccountKeySealer): Promise<SavedProviderKey | null> {
  if (!usable(entry.key)) return null;
  const seal = (v: string) => (v && !isAccountSealed(v) ? sealer.seal(v) : Promise.resolve(v));
  const sealed: SavedProviderKey = { ...entry, key: await seal(entry.key) };
  if (entry.archived) {
    sealed.archived = await Promise.all(entry.archived.filter((a) => usable(a.key)).map(async (a) => ({ ...a, key: await seal(a.key) })));
  }
  return sealed;
}

/** The record as uploaded: every key value sealed; without a sealer only the values kept aside travel. */
export async function sealForUpload<S extends KeyRecord>(record: S, sealer: AccountKeySealer | null, locked: LockedKeys): Promise<S> {
  const out: KeyRecord = { ...record };
  for (const field of KEY_FIELDS) {
    const value = usable(text(record[field])) ? text(record[field]) : '';
    if (sealer && value) out[field] = isAccountSealed(value) ? value : await sealer.seal(value);
    else if (!sealer || !value) out[field] = locked.active[field] ?? '';
  }
  const deleted = new Set(Array.isArray(record.deletedProviderTokenIds) ? (record.deletedProviderTokenIds as string[]) : []);
  const library = sealer
    ? (await Promise.all(libraryOf(record).map((e) => sealEntry(e, sealer)))).filter((e): e is SavedProviderKey => e !== null)
    : [];
  const ids = new Set(library.map((e) => e.id));
  for (const e of locked.library) if (!ids.has(e.id) && !deleted.has(e.id)) library.push(e);
  if (library.length || 'savedProviderKeys' in record) out.savedProviderKeys = library;
  return out as S;
}

async function openEntry(entry: SavedProviderKey, sealer: AccountKeySealer | null): Promise<SavedProviderKey | null> {
  const open = async (v: string) => (isAccountSealed(v) ? (sealer ? sealer.open(v) : null) : v);
  const key = await open(entry.key);
  if (key === null) return null;
  const opened: SavedProviderKey = { ...entry, key };
  if (entry.archived) {
    const archived = await Promise.all(entry.archived.map(async (a) => ({ ...a, key: await open(a.key) })));
    if (archived.some((a) => a.key === null)) return null;
    opened.archived = archived as SavedProviderKey['archived'];
  }
  return opened;
}

/** A downloaded record with its key values opened, and the values that stay locked. */
export async function openDownloaded<S extends KeyRecord>(record: S, sealer: AccountKeySealer | null): Promise<{ record: S; locked: LockedKeys }> {
  const out: KeyRecord = { ...record };
  const locked: LockedKeys = { active: {}, library: [] };
  for (const field of KEY_FIELDS) {
    const value = text(record[field]);
    if (!isAccountSealed(value)) continue;
    const plain = sealer ? await sealer.open(value) : null;
    if (plain === null) {
      out[field] = '';
      locked.active[field] = value;
    } else out[field] = plain;
  }
  if ('savedProviderKeys' in record) {
    const library: SavedProviderKey[] = [];
    for (const entry of libraryOf(record)) {
      const opened = await openEntry(entry, sealer);
      if (opened) library.push(opened);
      else locked.library.push(entry);
    }
    out.savedProviderKeys = library;
  }
  return { record: out as S, locked };
}
