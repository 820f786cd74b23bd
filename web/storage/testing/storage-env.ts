// A storage layer over the in-memory file facility or a fresh fake browser
// database, with a stand-in for the shell's seal pair. For tests only.

import { IDBFactory } from 'fake-indexeddb';
import { openBrowserDb } from '../browser-db';
import { DEVICE_SEAL_MARKER } from '../../models/key-fields';
import { createStorage, type StorageEnv } from '../storage';
import { memoryFs, type MemoryFs } from './memory-fs';

export const DATA_DIR = '/home/u/LumaroQuarn-Data';
export const CHATS_DIR = `${DATA_DIR}/chats`;

/** The shell's seal pair: reversible, marked, and switchable to "no key store". */
export function fakeSealer() {
  const state = { available: true, calls: 0 };
  const invoke = async (name: string, args: Record<string, unknown>): Promise<unknown> => {
    const value = String(args.value);
    if (name === 'data_dir') return `${DATA_DIR}/`;
    state.calls++;
    if (name === 'protect_secret') {
      if (!state.available) throw new Error('provider keys cannot be protected: no keyring or key file is available');
      return DEVICE_SEAL_MARKER + btoa(`${Math.random()}|${value}`);
    }
    if (name === 'unprotect_secret') {
      if (!state.available) throw new Error('provider key is locked: no keyring or key file holds the key it was protected with');
      return atob(value.slice(DEVICE_SEAL_MARKER.length)).split('|').slice(1).join('|');
    }
    throw new Error(`Command ${name} not found`);
  };
  return { state, invoke };
}

export interface TestStorage {
  env: StorageEnv;
  fs: MemoryFs;
  reports: string[];
  warnings: string[];
  events: { name: string; detail: unknown }[];
  downloads: string[];
  sealer: ReturnType<typeof fakeSealer>;
  idb: IDBFactory;
}

/** A fresh layer; pass the parts of an earlier one to model a restart or a reload. */
export function testStorage(
  o: { native?: boolean; fs?: MemoryFs; idb?: IDBFactory; sealer?: ReturnType<typeof fakeSealer>; legacyStore?: Storage } = {},
) {
  const t: TestStorage = {
    fs: o.fs ?? memoryFs(),
    reports: [],
    warnings: [],
    events: [],
    downloads: [],
    sealer: o.sealer ?? fakeSealer(),
    idb: o.idb ?? new IDBFactory(),
    env: undefined as unknown as StorageEnv,
  };
  t.env = {
    native: o.native ?? true,
    fs: t.fs,
    invoke: t.sealer.invoke,
    db: openBrowserDb(t.idb),
    legacyStore: o.legacyStore,
    report: (text) => t.reports.push(text),
    warn: (...args) => t.warnings.push(args.map(String).join(' ')),
    emit: (name, detail) => t.events.push({ name, detail }),
    download: (name) => t.downloads.push(name),
    now: () => 1_700_000_000_000,
  };
  return { ...t, storage: createStorage(t.env) };
}
