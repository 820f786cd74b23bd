// Test support: the real storage layer in browser mode over an in-memory IndexedDB.

import { indexedDB } from 'fake-indexeddb';
import { openBrowserDb } from '../browser-db';
import { createStorage, type StorageEnv } from '../storage';

export function browserStorage(dbName: string) {
  const events: { name: string; detail: unknown }[] = [];
  const storage = createStorage({
    native: false,
    fs: {} as StorageEnv['fs'], // browser mode never touches files
    invoke: (() => Promise.reject(new Error('no shell in browser mode'))) as StorageEnv['invoke'],
    db: openBrowserDb(indexedDB, dbName),
    report: () => {},
    warn: () => {},
    emit: (name, detail) => void events.push({ name, detail }),
    download: () => {},
    now: Date.now,
  });
  return { storage, events };
}
