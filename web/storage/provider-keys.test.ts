import { describe, expect, it } from 'vitest';
import type { SavedProviderKey } from '../models/key-fields';
import { keysForSave, mergeProviderKeys, withProviderCharge, type ProviderKeySet } from './provider-keys';

const entry = (id: string, key: string, extra: Partial<SavedProviderKey> = {}): SavedProviderKey => ({
  id,
  provider: 'apiKey',
  name: id,
  key,
  ...extra,
});

describe('mergeProviderKeys', () => {
  it.each<[string, ProviderKeySet, ProviderKeySet, ProviderKeySet]>([
    [
      'unites deletion marks in first-seen order and drops what they name',
      { deletedProviderTokenIds: ['a'], savedProviderKeys: [entry('a', 'ka'), entry('b', 'kb')] },
      { deletedProviderTokenIds: ['c', 'a'], savedProviderKeys: [entry('c', 'kc')] },
      { savedProviderKeys: [entry('b', 'kb')], deletedProviderTokenIds: ['a', 'c'] },
    ],
    [
      'a later key of one entry wins and the earlier one is archived under a preserved id',
      { savedProviderKeys: [entry('a', 'old', { createdAt: 5 })] },
      { savedProviderKeys: [entry('a', 'new', { createdAt: 9 })] },
      {
        savedProviderKeys: [entry('a', 'new', { createdAt: 9, archived: [{ id: 'preserved-a-5', key: 'old', savedAt: 5 }] })],
        deletedProviderTokenIds: [],
      },
    ],
    [
      'an earlier key already archived is not archived again; archives equal to the key and deleted ones go',
      { savedProviderKeys: [entry('a', 'old', { archived: [{ id: 'x', key: 'older', savedAt: 1 }, { id: 'z', key: 'gone', savedAt: 1 }] })], deletedProviderTokenIds: ['z'] },
      { savedProviderKeys: [entry('a', 'older', { archived: [{ id: 'y', key: 'older', savedAt: 2 }, { id: 'w', key: 'old', savedAt: 3 }] })] },
      { savedProviderKeys: [entry('a', 'older', { archived: [{ id: 'w', key: 'old', savedAt: 3 }] })], deletedProviderTokenIds: ['z'] },
    ],
    [
      'charges are united by request id, the second winning',
      { savedProviderKeys: [entry('a', 'k', { usageCharges: { r1: { usd: 1, at: 1 }, r2: { usd: 2, at: 2 } } })] },
      { savedProviderKeys: [entry('a', 'k', { usageCharges: { r2: { usd: 3, at: 3 } } })] },
      { savedProviderKeys: [entry('a', 'k', { usageCharges: { r1: { usd: 1, at: 1 }, r2: { usd: 3, at: 3 } } })], deletedProviderTokenIds: [] },
    ],
    [
      'a deleted entry holding the second active key carries the first active key',
      { apiKey: 'first', savedProviderKeys: [entry('a', 'gone')] },
      { apiKey: 'gone', deletedProviderTokenIds: ['a'] },
      { apiKey: 'first', savedProviderKeys: [], deletedProviderTokenIds: ['a'] },
    ],
    [
      'and empty text when a deleted entry holds the first active key too',
      { apiKey: 'gone', savedProviderKeys: [entry('a', 'gone')] },
      { apiKey: 'gone', deletedProviderTokenIds: ['a'] },
      { apiKey: '', savedProviderKeys: [], deletedProviderTokenIds: ['a'] },
    ],
  ])('%s', (_what, first, second, want) => {
    expect(mergeProviderKeys(first, second)).toEqual(want);
  });
});

describe('keysForSave', () => {
  it('keeps the stored key when the record arrives without it', () => {
    const n = keysForSave({ apiKey: 'stored', savedProviderKeys: [entry('a', 'stored')] }, { apiKey: '' });
    expect(n.apiKey).toBe('stored');
  });

  it('clears the active key once its library entry is deleted', () => {
    const n = keysForSave({ apiKey: 'k1', savedProviderKeys: [entry('a', 'k1')] }, { apiKey: 'k1', deletedProviderTokenIds: ['a'] });
    expect(n.apiKey).toBe('');
    expect(n.savedProviderKeys).toEqual([]);
  });

  it('puts a first typed key into the library as the primary key', () => {
    const n = keysForSave({}, { openrouterApiKey: ' sk-1 ' });
    expect(n.savedProviderKeys).toEqual([{ id: 'existing-openrouterApiKey', provider: 'openrouterApiKey', name: 'Primary key', key: 'sk-1' }]);
    expect([n.apiKey, n.routewayApiKey]).toEqual(['', '']);
  });

  it('a key typed after the primary entry was deleted survives later saves under a fresh id', () => {
    // The user deleted the "Primary key" entry, then typed a new key.
    let doc: ProviderKeySet = keysForSave({}, { apiKey: 'first' });
    doc = keysForSave(doc, { apiKey: 'first', deletedProviderTokenIds: ['existing-apiKey'] });
    doc = keysForSave(doc, { apiKey: 'typed', deletedProviderTokenIds: ['existing-apiKey'] });
    const held = doc.savedProviderKeys?.find((e) => e.key === 'typed');
    expect(held?.name).toBe('Primary key');
    expect(doc.deletedProviderTokenIds).not.toContain(held?.id);
    // An unrelated save from a record that still carries the key.
    const later = keysForSave(doc, { apiKey: 'typed', deletedProviderTokenIds: ['existing-apiKey'] });
    expect(later.apiKey).toBe('typed');
    expect(later.savedProviderKeys?.map((e) => e.key)).toEqual(['typed']);
  });
});

describe('withProviderCharge', () => {
  const doc = { savedProviderKeys: [entry('a', 'now', { archived: [{ id: 'x', key: 'before', savedAt: 1 }] }), entry('b', 'other')] };
  it('books on the entry holding the active key, also among its archived keys', () => {
    expect(withProviderCharge(doc, 'apiKey', 'before', 'r1', 0.5, 7)?.savedProviderKeys?.[0].usageCharges).toEqual({ r1: { usd: 0.5, at: 7 } });
  });
  it('changes nothing without such an entry or for a request already booked', () => {
    expect(withProviderCharge(doc, 'apiKey', 'unknown', 'r1', 1, 7)).toBeUndefined();
    expect(withProviderCharge(doc, 'openrouterApiKey', 'now', 'r1', 1, 7)).toBeUndefined();
    const once = withProviderCharge(doc, 'apiKey', 'now', 'r1', 1, 7) as ProviderKeySet;
    expect(withProviderCharge(once, 'apiKey', 'now', 'r1', 2, 8)).toBeUndefined();
  });
});
