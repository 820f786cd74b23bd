// The provider keys document: the active key of each provider, the saved key
// library with archived earlier values and usage charges, and the marks of
// deleted library keys. One merge rule serves every writer, so a key added on
// this device survives a settings record that arrives without it.

import { KEY_FIELDS, type ArchivedKey, type ProviderKeyField, type SavedProviderKey } from '../models/key-fields';

export const PRIMARY_KEY_NAME = 'Primary key';

export interface ProviderKeySet {
  apiKey?: string;
  openrouterApiKey?: string;
  routewayApiKey?: string;
  savedProviderKeys?: SavedProviderKey[];
  deletedProviderTokenIds?: string[];
}

/**
 * Adds a "Primary key" entry for an active key that no saved key of that field
 * holds. Its id is "existing-" + the field, unless that id was deleted before:
 * the deletion mark would erase the new key at the next merge, so it gets a
 * fresh id.
 */
export function ensurePrimaryKey(
  saved: readonly SavedProviderKey[],
  field: ProviderKeyField,
  activeKey: string | undefined,
  deletedIds: readonly string[] = [],
  newId: () => string = () => crypto.randomUUID(),
): SavedProviderKey[] {
  const key = (activeKey ?? '').trim();
  if (!key || saved.some((s) => s.provider === field && s.key === key)) return [...saved];
  const usual = `existing-${field}`;
  const id = deletedIds.includes(usual) || saved.some((s) => s.id === usual) ? newId() : usual;
  return [...saved, { id, provider: field, name: PRIMARY_KEY_NAME, key }];
}

/** The saved key of a field holding the active key (or holding it among its archived subkeys). */
export function savedKeyHolding(saved: readonly SavedProviderKey[], field: ProviderKeyField, activeKey: string): SavedProviderKey | undefined {
  const key = activeKey.trim();
  if (!key) return undefined;
  return saved.find((s) => s.provider === field && (s.key === key || (s.archived ?? []).some((a) => a.key === key)));
}

function unionInOrder(first: readonly string[], second: readonly string[]): string[] {
  const out = [...first];
  for (const id of second) if (!out.includes(id)) out.push(id);
  return out;
}

function unitedById(earlier: readonly ArchivedKey[], later: readonly ArchivedKey[]): ArchivedKey[] {
  const byId = new Map<string, ArchivedKey>();
  for (const a of [...earlier, ...later]) byId.set(a.id, a);
  return [...byId.values()];
}

/** Entry L laid over E, the entry kept earlier under the same id. */
function mergeEntry(e: SavedProviderKey | undefined, l: SavedProviderKey, deleted: ReadonlySet<string>): SavedProviderKey {
  let archived = unitedById(e?.archived ?? [], l.archived ?? []);
  if (e && e.key !== l.key && !archived.some((a) => a.key === e.key)) {
    archived.push({ id: `preserved-${e.id}-${e.createdAt ?? 0}`, key: e.key, savedAt: e.createdAt ?? 0 });
  }
  archived = archived.filter((a) => !deleted.has(a.id) && a.key !== l.key);
  const merged: SavedProviderKey = { ...l };
  if (archived.length > 0) merged.archived = archived;
  else delete merged.archived;
  const charges = { ...(e?.usageCharges ?? {}), ...(l.usageCharges ?? {}) };
  if (Object.keys(charges).length > 0) merged.usageCharges = charges;
  return merged;
}

/** The merge of two key sets (or settings records); the second's entries win. Pure. */
export function mergeProviderKeys(first: ProviderKeySet, second: ProviderKeySet): ProviderKeySet {
  const deletedIds = unionInOrder(first.deletedProviderTokenIds ?? [], second.deletedProviderTokenIds ?? []);
  const deleted = new Set(deletedIds);
  const entries = [...(first.savedProviderKeys ?? []), ...(second.savedProviderKeys ?? [])];
  const kept = new Map<string, SavedProviderKey>();
  for (const l of entries) {
    if (deleted.has(l.id)) continue;
    kept.set(l.id, mergeEntry(kept.get(l.id), l, deleted));
  }
  const out: ProviderKeySet = {};
  for (const field of KEY_FIELDS) {
    const gone = entries.filter((e) => e.provider === field && deleted.has(e.id));
    const secondKey = second[field];
    if (!secondKey || !gone.some((e) => e.key === secondKey)) continue;
    const firstKey = first[field] ?? '';
    out[field] = firstKey && gone.some((e) => e.key === firstKey) ? '' : firstKey;
  }
  out.savedProviderKeys = [...kept.values()];
  out.deletedProviderTokenIds = deletedIds;
  return out;
}

/**
 * The keys document a settings save writes, from the stored document K and the
 * record being saved. A key disappears only when its library entry is deleted,
 * never because a record arrives without it.
 */
export function keysForSave(k: ProviderKeySet, settings: ProviderKeySet): Required<ProviderKeySet> {
  const m = mergeProviderKeys(k, settings);
  const deleted = new Set(m.deletedProviderTokenIds);
  const n: Required<ProviderKeySet> = {
    apiKey: m.apiKey ?? settings.apiKey ?? '',
    openrouterApiKey: m.openrouterApiKey ?? settings.openrouterApiKey ?? '',
    routewayApiKey: m.routewayApiKey ?? settings.routewayApiKey ?? '',
    savedProviderKeys: m.savedProviderKeys ?? [],
    deletedProviderTokenIds: m.deletedProviderTokenIds ?? [],
  };
  for (const field of KEY_FIELDS) {
    if (n[field] === '') {
      const stored = k[field] ?? '';
      const storedDeleted = (k.savedProviderKeys ?? []).some(
        (e) => e.provider === field && e.key === stored && deleted.has(e.id),
      );
      if (!storedDeleted) n[field] = stored;
    }
    n.savedProviderKeys = ensurePrimaryKey(n.savedProviderKeys, field, n[field], n.deletedProviderTokenIds);
  }
  return n;
}

/** The key fields a load lays over the settings record: merged library, active keys from the document when it has them. */
export function overlayKeysDocument(record: ProviderKeySet, doc: ProviderKeySet): ProviderKeySet {
  const m = mergeProviderKeys(record, doc);
  const out: ProviderKeySet = {
    savedProviderKeys: m.savedProviderKeys,
    deletedProviderTokenIds: m.deletedProviderTokenIds,
  };
  for (const field of KEY_FIELDS) out[field] = field in doc ? doc[field] : record[field];
  return out;
}

/** The document with a usage charge booked on the entry serving the active key; none when nothing changes. */
export function withProviderCharge(
  doc: ProviderKeySet,
  field: ProviderKeyField,
  activeKey: string,
  requestId: string,
  usd: number,
  at: number,
): ProviderKeySet | undefined {
  const saved = doc.savedProviderKeys ?? [];
  const entry = savedKeyHolding(saved, field, activeKey);
  if (!entry || entry.usageCharges?.[requestId]) return undefined;
  const charged = { ...entry, usageCharges: { ...(entry.usageCharges ?? {}), [requestId]: { usd, at } } };
  return { ...doc, savedProviderKeys: saved.map((e) => (e === entry ? charged : e)) };
}
