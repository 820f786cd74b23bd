// Wire records in the browser database's key-value store: "wire:<generation>"
// holds a record, "wire-index" the generations that have one, oldest first.
// Saves run one at a time, so overlapping saves never drop an index entry.

import { serialByKey } from '../common/serial';
import type { WireRecord, WireTrace } from './wire-trace';

export interface KeyValueStore {
  get(key: string): Promise<unknown>;
  put(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
}

export const WIRE_INDEX_KEY = 'wire-index';
export const WIRE_RECORDS_KEPT = 30;
const recordKey = (id: string) => `wire:${id}`;

export interface WireStore {
  saveWireTrace(generationId: string, record: WireRecord): Promise<void>;
  loadWireTrace(generationId: string): Promise<WireRecord | undefined>;
}

export function createWireStore(kv: KeyValueStore): WireStore {
  const save = serialByKey(async (_key: string, { id, record }: { id: string; record: WireRecord }) => {
    const stored = await kv.get(WIRE_INDEX_KEY);
    const index = (Array.isArray(stored) ? stored.filter((x): x is string => typeof x === 'string') : []).filter((x) => x !== id);
    index.push(id);
    await kv.put(recordKey(id), record);
    const evicted = index.splice(0, Math.max(0, index.length - WIRE_RECORDS_KEPT));
    for (const old of evicted) await kv.delete(recordKey(old));
    await kv.put(WIRE_INDEX_KEY, index);
  });
  return {
    saveWireTrace: (id, record) => save(WIRE_INDEX_KEY, { id, record }),
    async loadWireTrace(id) {
      const record = await kv.get(recordKey(id));
      return record && typeof record === 'object' ? (record as WireRecord) : undefined;
    },
  };
}

/**
 * The main window's `appendWireCall`: the calls of each generation, kept in
 * memory for the window's life, each saved whole as the generation's record.
 */
export function createWireCallBook(store: WireStore, logEvent: (type: string, detail: string) => void) {
  const calls = new Map<string, WireRecord['calls']>();
  return function appendWireCall(generationId: string, label: string, trace: WireTrace): Promise<void> {
    const list = calls.get(generationId) ?? [];
    list.push({ label, trace });
    calls.set(generationId, list);
    return store.saveWireTrace(generationId, { v: 1, calls: [...list] }).catch((e: unknown) => {
      logEvent('wire_save_fail', (e instanceof Error ? e.message : String(e)).slice(0, 200));
    });
  };
}
