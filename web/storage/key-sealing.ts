// Provider key values at rest on this device, sealed by the shell's
// protect/unprotect pair (the shell writes `DEVICE_SEAL_MARKER`). A value the
// shell cannot open stays exactly as stored and counts as locked: it is shown
// as such and written back unchanged, never as an empty key.

import { isDeviceSealed, KEY_FIELDS } from '../models/key-fields';
import type { ProviderKeySet } from './provider-keys';

export interface DeviceKeySealer {
  seal(value: string): Promise<string>;
  /** The plain value; a value that cannot be opened comes back unchanged (locked). */
  open(value: string): Promise<string>;
}

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

/**
 * Seals through the shell. Each plain value keeps the sealed form it was read
 * or first sealed with, so saving unchanged keys rewrites identical text and
 * costs no call.
 */
export function createDeviceKeySealer(invoke: Invoke): DeviceKeySealer {
  const sealedOf = new Map<string, string>();
  const plainOf = new Map<string, string>();
  const remember = (plain: string, sealed: string) => {
    sealedOf.set(plain, sealed);
    plainOf.set(sealed, plain);
  };
  return {
    async seal(value) {
      if (value === '' || isDeviceSealed(value)) return value;
      const known = sealedOf.get(value);
      if (known !== undefined) return known;
      const sealed = String(await invoke('protect_secret', { value }));
      remember(value, sealed);
      return sealed;
    },
    async open(value) {
      if (!isDeviceSealed(value)) return value;
      const known = plainOf.get(value);
      if (known !== undefined) return known;
      try {
        const plain = String(await invoke('unprotect_secret', { value }));
        remember(plain, value);
        return plain;
      } catch {
        return value;
      }
    },
  };
}

/** The record with every key value (active keys, library keys and archived keys) mapped. */
export async function mapKeyValues<T extends ProviderKeySet>(record: T, fn: (value: string) => Promise<string>): Promise<T> {
  const out: T = { ...record };
  for (const field of KEY_FIELDS) {
    const v = record[field];
    if (typeof v === 'string') out[field] = await fn(v);
  }
  if (Array.isArray(record.savedProviderKeys)) {
    out.savedProviderKeys = await Promise.all(
      record.savedProviderKeys.map(async (entry) => {
        const next = { ...entry, key: typeof entry.key === 'string' ? await fn(entry.key) : entry.key };
        if (Array.isArray(entry.archived)) {
          next.archived = await Promise.all(
            entry.archived.map(async (a) => ({ ...a, key: typeof a.key === 'string' ? await fn(a.key) : a.key })),
          );
        }
        return next;
      }),
    );
  }
  return out;
}
