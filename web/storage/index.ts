// The storage layer of this document, over the real shell or browser. Other
// areas import from here; tests build their own with `createStorage`.

import { invokeNative, isNativeShell } from '../platform/bridge';
import { nativeFs } from '../platform/fs';
import { openBrowserDb } from './browser-db';
import { createStorage, type StorageLayer } from './storage';

/** Window event carrying the text of a storage problem the user should see (a document moved aside). */
export const STORAGE_PROBLEM_EVENT = 'lumaro-storage-problem';

/** Offers a data address as a download named `name`. */
export function offerDownload(name: string, dataUrl: string): void {
  const a = document.createElement('a');
  a.href = dataUrl;
  a.download = name;
  a.click();
}

let layer: StorageLayer | undefined;

/** This document's storage layer, for code that takes the layer as a whole. */
export function storageLayer(): StorageLayer {
  layer ??= createStorage({
    native: isNativeShell(),
    fs: nativeFs,
    invoke: invokeNative,
    // Read off globalThis: a browser without IndexedDB makes each use reject instead of this call throw.
    db: openBrowserDb(globalThis.indexedDB),
    legacyStore: typeof localStorage === 'undefined' ? undefined : localStorage,
    report: (text) => {
      console.warn(text);
      window.dispatchEvent(new CustomEvent(STORAGE_PROBLEM_EVENT, { detail: text }));
    },
    warn: (...args) => console.warn(...args),
    emit: (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail })),
    download: offerDownload,
    now: Date.now,
  });
  return layer;
}

type Op<K extends keyof StorageLayer> = StorageLayer[K];
const bind =
  <K extends keyof StorageLayer>(name: K): Op<K> =>
  ((...args: unknown[]) => (storageLayer()[name] as (...a: unknown[]) => unknown)(...args)) as Op<K>;

export const dataDir = bind('dataDir');
export const setChatsDir = bind('setChatsDir');
export const listConversations = bind('listConversations');
export const saveConversation = bind('saveConversation');
export const deleteConversation = bind('deleteConversation');
export const flushConversation = bind('flushConversation');
export const seedSyncFolder = bind('seedSyncFolder');
export const openChatsFolder = bind('openChatsFolder');
export const loadFolders = bind('loadFolders');
export const saveFolders = bind('saveFolders');
export const loadCharacters = bind('loadCharacters');
export const saveCharacters = bind('saveCharacters');
export const loadRoom = bind('loadRoom');
export const saveRoom = bind('saveRoom');
export const loadKnowledge = bind('loadKnowledge');
export const saveKnowledge = bind('saveKnowledge');
export const loadScopeLog = bind('loadScopeLog');
export const saveScopeLog = bind('saveScopeLog');
export const saveImageFile = bind('saveImageFile');
export const loadCacheTraces = bind('loadCacheTraces');
export const saveCacheTraces = bind('saveCacheTraces');
export const loadWireTrace = bind('loadWireTrace');
export const saveWireTrace = bind('saveWireTrace');
export const loadSettings = bind('loadSettings');
export const saveSettings = bind('saveSettings');
export const loadProviderKeys = bind('loadProviderKeys');
export const recordProviderCharge = bind('recordProviderCharge');
export const liveFile = bind('liveFile');
export const writeLive = bind('writeLive');
export const readLive = bind('readLive');
export const readCommand = bind('readCommand');
export const readInbox = bind('readInbox');
export const deviceOnlyDocuments = bind('deviceOnlyDocuments');
export const clearAllLocalData = bind('clearAllLocalData');
/** The unsent drafts of this document (local storage, and under the shell a copy that survives a crash). */
export const typedDrafts = () => storageLayer().drafts;

export { liveFilePath } from './live-files';
