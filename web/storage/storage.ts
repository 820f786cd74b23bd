// The storage layer: the interface's only way to keep data between runs. Under
// the shell documents are files in the data folder and the chats folder; in a
// browser they are entries of the database `pellin3`. Callers never see which.
//
// Every write to one document goes through that document's queue, so an older
// write never lands last and a delete waits for the writes before it.

import { nextTask } from '../common/next-task';
import { serialByKey } from '../common/serial';
import type { FileSystem } from '../platform/fs';
import type { BrowserDb } from './browser-db';
import { CHAT_INDEX_FILE, createChatIndex, isIndexedChat, type IndexedChat } from './chat-index';
import { moveBrowserStore } from './browser-store-move';
import { createFileStore, json2, SHARED_CHAT_FOLDER_FILES } from './file-store';
import { createHeldWrites } from './held-writes';
import type { ProviderKeyField } from '../models/key-fields';
import { createDeviceKeySealer, mapKeyValues } from './key-sealing';
import { createLiveFiles } from './live-files';
import {
  chatFileName,
  chatsFolder,
  cleanDirPath,
  invalidChatIdError,
  isPlainFileName,
  isValidChatId,
  joinPath,
  keysDocName,
  keysOwner,
} from './paths';
import { keysForSave, overlayKeysDocument, withProviderCharge, type ProviderKeySet } from './provider-keys';
import { isConversationRecord, isPlainObject, type Conversation, type Folder } from './records';
import { imageDataUrl, imageFileName, imageKindOf, leadingBytes } from './saved-images';
import { DEFAULT_SETTINGS, migrateSettings, overDefaults, settingsWhenNoneStored, type Settings } from './settings';
import { nextWireIndex } from './wire-index';
import { DRAFTS_FILE, createTypedDrafts, type DraftsDocument } from './typed-drafts';

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

export interface StorageEnv {
  native: boolean;
  fs: FileSystem;
  invoke: Invoke;
  db: BrowserDb;
  /** The browser store (localStorage): older data to move, older trace keys, the drafts. */
  legacyStore?: Storage;
  /** A problem the user should hear of, such as a document moved aside. */
  report: (text: string) => void;
  warn: (...args: unknown[]) => void;
  /** Dispatches a window event. */
  emit: (name: string, detail: unknown) => void;
  /** Offers a file as a download (browser). */
  download: (name: string, dataUrl: string) => void;
  now: () => number;
  /** How long the chat index waits for more saves before it is written. */
  chatIndexDelayMs?: number;
}

/** Documents beside the chats (in the chats folder, or `kv` entries in a browser). */
interface SharedDoc<T> {
  file: string;
  /** How the user knows it, for a save that failed. */
  label: string;
  kv: string;
  empty: () => T;
  text?: boolean;
  valid?: (value: unknown) => boolean;
}

const FOLDERS: SharedDoc<Folder[]> = { file: 'folders.json', label: 'The workspace list', kv: 'folders', empty: () => [], valid: Array.isArray };
const CHARACTERS: SharedDoc<unknown[]> = { file: 'characters.json', label: 'The Image Crafter characters', kv: 'characters', empty: () => [], valid: Array.isArray };
const ROOM: SharedDoc<unknown> = { file: 'agent-room.json', label: 'The Agent Room', kv: 'agentRoom', empty: () => null };
const KNOWLEDGE: SharedDoc<{ entries: unknown[] } | null> = {
  file: 'knowledge.json',
  label: 'The knowledge library',
  kv: 'knowledge',
  empty: () => null,
  valid: (v) => v === null || isPlainObject(v),
};
const SCOPE_LOG: SharedDoc<string> = { file: 'scope-study.jsonl', label: 'The request-sizing log', kv: 'scopeStudy', empty: () => '', text: true };

/** Documents the account never receives: clearing the device would destroy the only copy. */
const DEVICE_ONLY: { doc: SharedDoc<unknown>; label: string }[] = [
  { doc: ROOM, label: 'Agent Room' },
  { doc: CHARACTERS as SharedDoc<unknown>, label: 'Image Crafter characters' },
];
const isEmptyDoc = (value: unknown) => value == null || (Array.isArray(value) && value.length === 0);

const SETTINGS_FILE = 'settings.json';
const DATA_FOLDER_FILES = ['settings.json', 'live.json', 'command.json', DRAFTS_FILE];
/** The keys documents, their pending copies, and the copies of them and of the settings moved aside. */
const KEYS_FILE = /^provider-keys-.+\.json(\.pending|\.corrupt-\d+)?$/;
const SETTINGS_ASIDE = /^settings\.json\.corrupt-\d+$/;
const LEGACY_ASIDE = /^pellin3\.(chat\..+|folders|settings)\.corrupt-\d+$/;
/** A chat file or shared document of the chats folder that was moved aside because it did not parse. */
const CHATS_ASIDE = /^(.+\.json)\.corrupt-\d+$/;
const LEGACY_CACHE_TRACES = 'lq-cache-request-traces';

interface UnbookedCharge {
  field: ProviderKeyField;
  activeKey: string;
  requestId: string;
  usd: number;
  at: number;
}

export function createStorage(env: StorageEnv) {
  const files = createFileStore(env);
  const sealer = createDeviceKeySealer(env.invoke);
  const queue = serialByKey<() => Promise<unknown>, unknown>((_key, job) => job());
  const queued = <T>(key: string, job: () => Promise<T>) => queue(key, job) as Promise<T>;
  const held = createHeldWrites({ run: queued, report: env.report });
  const index = createChatIndex({ fs: env.fs, warn: env.warn, delayMs: env.chatIndexDelayMs });

  let dataDirAnswer: Promise<string> | undefined;
  let chatsDirSetting = '';
  let browserStoreMoved = false;
  let browserStoreMove: Promise<void> | undefined;

  // ---- folders ----

  /** The data folder as the shell answers it, asked once and kept. */
  function dataDir(): Promise<string> {
    if (!env.native) return Promise.reject(new Error('data_dir needs the desktop app'));
    dataDirAnswer ??= env
      .invoke('data_dir', {})
      .then((answer) => {
        const dir = cleanDirPath(String(answer ?? ''));
        if (!dir) throw new Error('data_dir returned an empty path');
        return dir;
      })
      .catch((e: unknown) => {
        dataDirAnswer = undefined;
        throw e;
      });
    return dataDirAnswer;
  }

  async function dataFile(name: string): Promise<string> {
    return joinPath(await dataDir(), name);
  }

  function setChatsDir(path: string): void {
    chatsDirSetting = path.trim();
  }

  async function chatsDir(): Promise<string> {
    return chatsFolder(chatsDirSetting, await dataDir());
  }

  // ---- the browser database ----

  /** Before the first database access: the one-time move of older browser-store data, retried until it succeeds. */
  async function browserReady(): Promise<BrowserDb> {
    if (!browserStoreMoved && env.legacyStore) {
      browserStoreMove ??= moveBrowserStore(env.legacyStore, env.db, env.now())
        .then((aside) => {
          browserStoreMoved = true;
          for (const key of aside) env.report(`Older browser data does not parse; it was kept as ${key}.`);
        })
        .catch(() => env.warn('localStorage → IndexedDB migration failed, will retry'))
        .finally(() => {
          browserStoreMove = undefined;
        });
      await browserStoreMove;
    }
    return env.db;
  }

  // ---- chats ----

  async function readChats(): Promise<Conversation[]> {
    if (env.native) {
      const dir = await chatsDir();
      const read = await files.readChatFiles(dir);
      index.tookFullRead(dir, read);
      return read.map((f) => f.chat);
    }
    const all = await (await browserReady()).allChats();
    return all.filter((c): c is Conversation => isConversationRecord(c) && isValidChatId(c.id));
  }

  async function listConversations(): Promise<Conversation[]> {
    return (await readChats()).sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0));
  }

  /**
   * The chats the index may show before `listConversations` has read them,
   * newest first; none in a browser, for an old chats folder without an index,
   * or where the index no longer matches the files. Shown only, never saved.
   */
  async function listIndexedChats(): Promise<IndexedChat[]> {
    return env.native ? index.readRows(await chatsDir()) : [];
  }

  function saveConversation(chat: Conversation): Promise<void> {
    if (!isValidChatId(chat.id)) return Promise.reject(invalidChatIdError(chat.id));
    // A row of the index has no transcript: written, it would replace the chat with an empty one.
    if (isIndexedChat(chat)) return Promise.reject(new Error(`The chat “${chat.title}” is not read yet and was not saved`));
    return held.write(`chat:${chat.id}`, `The chat “${chat.title || 'New chat'}”`, async () => {
      if (!env.native) return (await browserReady()).putChat(chat);
      // Written out in a task of its own: a long chat takes a while to encode and hand over, and the change that saves it can be drawn first.
      await nextTask();
      const dir = await chatsDir();
      index.wrote(dir, chatFileName(chat.id), chat, await files.writeChat(dir, chat));
    });
  }

  function deleteConversation(id: string): Promise<void> {
    if (!isValidChatId(id)) return Promise.reject(invalidChatIdError(id));
    held.forget(`chat:${id}`);
    return queued(`chat:${id}`, async () => {
      if (!env.native) return (await browserReady()).deleteChat(id);
      const dir = await chatsDir();
      await files.removeIfExists(joinPath(dir, chatFileName(id)));
      index.removed(dir, chatFileName(id));
    });
  }

  /** Settles once every save and delete of the chat queued so far has settled. */
  function flushConversation(id: string): Promise<void> {
    return queue.flush(`chat:${id}`);
  }

  /** A custom chats folder that holds no chats gets a copy of every chat of the default one. */
  async function seedSyncFolder(): Promise<void> {
    if (!env.native || !chatsDirSetting) return;
    const custom = await chatsDir();
    if ((await files.listChats(custom)).length > 0) return;
    const chats = await files.listChats(joinPath(await dataDir(), 'chats'));
    await Promise.all(chats.map((c) => queued(`chat:${c.id}`, () => files.writeChat(custom, c))));
  }

  /** A new chats folder setting: set it, seed it when empty, and read its chats. */
  async function openChatsFolder(dir: string): Promise<Conversation[]> {
    setChatsDir(dir);
    await seedSyncFolder();
    return listConversations();
  }

  // ---- shared documents ----

  async function loadShared<T>(doc: SharedDoc<T>): Promise<T> {
    try {
      if (env.native) {
        const read = await files.readDocument(joinPath(await chatsDir(), doc.file), doc);
        return read.found ? (read.value as T) : doc.empty();
      }
      const value = await (await browserReady()).getKv(doc.kv);
      return value === undefined ? doc.empty() : (value as T);
    } catch (e) {
      env.warn(`Could not read ${doc.file}`, e);
      return doc.empty();
    }
  }

  function saveShared<T>(doc: SharedDoc<T>, value: T): Promise<void> {
    return held.write(`doc:${doc.file}`, doc.label, async () => {
      if (env.native) {
        const text = doc.text ? String(value) : json2(value);
        await files.writeDocument(joinPath(await chatsDir(), doc.file), text);
      } else {
        await (await browserReady()).putKv(doc.kv, value);
      }
    });
  }

  // ---- settings and provider keys ----

  async function readSettingsRecord(): Promise<Record<string, unknown> | undefined> {
    if (!env.native) {
      const value = await (await browserReady()).getKv('settings');
      return isPlainObject(value) ? value : undefined;
    }
    const read = await files.readDocument(await dataFile(SETTINGS_FILE), { valid: isPlainObject });
    if (!read.found) return undefined;
    return mapKeyValues(read.value as Record<string, unknown> & ProviderKeySet, sealer.open);
  }

  /** The owner's keys document, key values opened; empty when there is none. */
  async function loadProviderKeys(settings: { lastSyncUserId?: string }): Promise<ProviderKeySet> {
    const name = keysDocName(keysOwner(settings));
    if (!env.native) {
      const value = await (await browserReady()).getKv(name);
      return isPlainObject(value) ? (value as ProviderKeySet) : {};
    }
    const read = await files.readDocument(await dataFile(`${name}.json`), { valid: isPlainObject });
    return read.found ? mapKeyValues(read.value as ProviderKeySet, sealer.open) : {};
  }

  async function writeProviderKeys(owner: string, keys: ProviderKeySet): Promise<void> {
    const name = keysDocName(owner);
    if (!env.native) return (await browserReady()).putKv(name, keys);
    const sealed = await mapKeyValues(keys, sealer.seal);
    await files.writeDocumentViaPending(await dataFile(`${name}.json`), JSON.stringify(sealed));
  }

  async function loadSettings(): Promise<Settings> {
    try {
      const stored = await readSettingsRecord();
      if (!stored) return settingsWhenNoneStored();
      const migrated = migrateSettings(overDefaults(stored));
      return { ...migrated, ...overlayKeysDocument(migrated, await loadProviderKeys(migrated)) } as Settings;
    } catch (e) {
      env.warn('Failed to load settings, using defaults', e);
      return settingsWhenNoneStored();
    }
  }

  /** Writes the keys document, then the settings record overlaid by it. Runs after every earlier settings write. */
  function saveSettings(settings: Settings): Promise<void> {
    return held.write('settings', 'Settings and provider keys', async () => {
      const owner = keysOwner(settings);
      const keys = keysForSave(await loadProviderKeys(settings), settings);
      const record = { ...settings, ...keys };
      if (!env.native) {
        await writeProviderKeys(owner, keys);
        await (await browserReady()).putKv('settings', record);
        return;
      }
      // Sealed before anything is written: a key that cannot be protected fails the save.
      const sealedRecord = await mapKeyValues(record, sealer.seal);
      await writeProviderKeys(owner, keys);
      await files.writeDocument(await dataFile(SETTINGS_FILE), json2(sealedRecord));
    });
  }

  /** Charges not yet on disk, by keys owner: each write books them all, so a held write that a newer one replaces loses none. */
  const unbookedCharges = new Map<string, UnbookedCharge[]>();

  /** Books the cost of one request on the saved key that served it; once per request id. */
  function recordProviderCharge(settings: Settings, field: ProviderKeyField, requestId: string, usd: number): Promise<void> {
    if (typeof usd !== 'number' || !Number.isFinite(usd) || usd < 0) return Promise.reject(new Error('Invalid usage cost'));
    const owner = keysOwner(settings);
    const waiting = unbookedCharges.get(owner) ?? [];
    waiting.push({ field, activeKey: settings[field] ?? '', requestId, usd, at: env.now() });
    unbookedCharges.set(owner, waiting);
    // Held under its own name but run in the settings queue, which reads and writes the same keys document.
    return held.write(`charges:${owner}`, 'The usage costs of the saved provider keys', () =>
      queued('settings', () => bookCharges(owner, settings.lastSyncUserId)),
    );
  }

  async function bookCharges(owner: string, userId: string | undefined): Promise<void> {
    const batch = [...(unbookedCharges.get(owner) ?? [])];
    if (batch.length === 0) return;
    const doc = await loadProviderKeys({ lastSyncUserId: owner });
    const charged = batch.reduce((d, c) => withProviderCharge(d, c.field, c.activeKey, c.requestId, c.usd, c.at) ?? d, doc);
    if (charged !== doc) await writeProviderKeys(owner, charged);
    unbookedCharges.set(owner, (unbookedCharges.get(owner) ?? []).filter((c) => !batch.includes(c)));
    if (charged !== doc) env.emit('lumaro-key-usage', { owner: userId });
  }

  // ---- images and traces ----

  async function saveImageFile(name: string, base64: string): Promise<string> {
    const kind = imageKindOf(leadingBytes(base64));
    const fileName = imageFileName(name, kind);
    if (!env.native) {
      env.download(fileName, imageDataUrl(base64, kind));
      return fileName;
    }
    if (!isPlainFileName(fileName)) throw new Error(`Invalid image file name ${JSON.stringify(fileName.slice(0, 80))}`);
    const dir = joinPath(await chatsDir(), 'denoise-output');
    await files.ensureDir(dir);
    const path = joinPath(dir, fileName);
    await held.write(`image:${fileName}`, `The image ${fileName}`, () => env.fs.writeFileBase64(path, base64));
    return path;
  }

  async function loadCacheTraces(): Promise<Record<string, unknown>> {
    try {
      const stored = await env.db.getKv('cache-traces');
      if (isPlainObject(stored)) return stored;
      const legacy = env.legacyStore?.getItem(LEGACY_CACHE_TRACES);
      if (legacy == null) return {};
      const moved: unknown = JSON.parse(legacy);
      if (!isPlainObject(moved)) return {};
      await env.db.putKv('cache-traces', moved);
      env.legacyStore?.removeItem(LEGACY_CACHE_TRACES);
      return moved;
    } catch {
      return {};
    }
  }

  function saveCacheTraces(traces: Record<string, unknown>): Promise<void> {
    return queued('kv:cache-traces', () => env.db.putKv('cache-traces', traces));
  }

  async function loadWireTrace(id: string): Promise<unknown> {
    try {
      return await env.db.getKv(`wire:${id}`);
    } catch {
      return undefined;
    }
  }

  /** Stores the record and keeps the newest 30 in the index, dropping the records it evicts. */
  function saveWireTrace(id: string, record: unknown): Promise<void> {
    return queued('kv:wire-index', async () => {
      const stored = await env.db.getKv('wire-index');
      const { index, evicted } = nextWireIndex(Array.isArray(stored) ? stored.map(String) : [], id);
      await env.db.write(({ kv }) => {
        kv.put(record, `wire:${id}`);
        for (const old of evicted) kv.delete(`wire:${old}`);
        kv.put(index, 'wire-index');
      });
    });
  }

  // ---- clearing ----

  async function removeQuietly(path: string): Promise<void> {
    try {
      await files.removeIfExists(path);
    } catch {
      // A single failure does not stop the rest.
    }
  }

  /** Whether a chats-folder file is one of our chats: a conversation whose id is its name. */
  async function isOwnChatFile(dir: string, name: string): Promise<boolean> {
    const stem = name.slice(0, -'.json'.length);
    if (!isValidChatId(stem)) return false;
    try {
      const value: unknown = JSON.parse(await env.fs.readTextFile(joinPath(dir, name)));
      return isConversationRecord(value) && value.id === stem;
    } catch {
      return false;
    }
  }

  /** Only names the program itself moves aside: a chat's id or a shared document, never another program's file. */
  function isOwnAside(name: string): boolean {
    const original = CHATS_ASIDE.exec(name)?.[1];
    if (!original) return false;
    return SHARED_CHAT_FOLDER_FILES.includes(original) || isValidChatId(original.slice(0, -'.json'.length));
  }

  async function entryNames(dir: string): Promise<string[]> {
    try {
      return (await env.fs.readDir(dir)).filter((e) => !e.is_directory).map((e) => e.name);
    } catch {
      return [];
    }
  }

  /** The names of the documents held only on this device that hold something. */
  async function deviceOnlyDocuments(): Promise<string[]> {
    const held = await Promise.all(DEVICE_ONLY.map(async ({ doc }) => !isEmptyDoc(await loadShared(doc))));
    return DEVICE_ONLY.filter((_d, i) => held[i]).map((d) => d.label);
  }

  /**
   * Removes the program's own documents and nothing else: the shared documents
   * and the chats of the chats folder, the settings, keys (with their copies
   * moved aside), snapshot and inbox of the data folder, and the request
   * traces. Other files of a custom chats folder stay. With `keepDeviceOnly`
   * the documents the account never receives stay too.
   */
  async function clearAllLocalData(options: { keepDeviceOnly?: boolean } = {}): Promise<void> {
    // No held write may bring anything back once the device is cleared.
    held.forgetAll();
    unbookedCharges.clear();
    const kept = options.keepDeviceOnly ? DEVICE_ONLY.map((d) => d.doc) : [];
    if (!env.native) {
      const db = await browserReady();
      const keep = await Promise.all(kept.map(async (doc) => [doc.kv, await db.getKv(doc.kv)] as const));
      await db.write(({ chats, kv }) => {
        chats.clear();
        kv.clear();
        kv.put([], 'folders');
        kv.put(structuredClone(DEFAULT_SETTINGS), 'settings');
        for (const [key, value] of keep) if (value !== undefined) kv.put(value, key);
      });
      removeLegacyAside();
      return;
    }
    // A snapshot or an index written after the removal would bring the account's chats back.
    await live.stopLive();
    await index.stop();
    // Under the shell the database holds only the request and prompt-cache traces.
    await env.db.write(({ kv }) => kv.clear()).catch((e: unknown) => env.warn('request traces could not be cleared', e));
    const chats = await chatsDir();
    const data = await dataDir();
    const keptFiles = kept.map((doc) => doc.file);
    for (const name of await entryNames(chats)) {
      if (keptFiles.includes(CHATS_ASIDE.exec(name)?.[1] ?? name)) continue;
      if (name === CHAT_INDEX_FILE || SHARED_CHAT_FOLDER_FILES.includes(name) || isOwnAside(name) || (name.endsWith('.json') && (await isOwnChatFile(chats, name)))) {
        await removeQuietly(joinPath(chats, name));
      }
    }
    for (const name of await entryNames(data)) {
      if (DATA_FOLDER_FILES.includes(name) || KEYS_FILE.test(name) || SETTINGS_ASIDE.test(name)) await removeQuietly(joinPath(data, name));
    }
  }

  /** Older browser data kept aside because it did not parse. */
  function removeLegacyAside(): void {
    const store = env.legacyStore;
    if (!store) return;
    const keys: string[] = [];
    for (let i = 0; i < store.length; i++) {
      const key = store.key(i);
      if (key && LEGACY_ASIDE.test(key)) keys.push(key);
    }
    for (const key of keys) store.removeItem(key);
  }

  const live = createLiveFiles({ native: env.native, fs: env.fs, dataDir, ensureDir: files.ensureDir });

  // ---- drafts ----

  const isTextMap = (v: unknown) => isPlainObject(v) && Object.values(v).every((x) => typeof x === 'string');
  const draftsDocument: DraftsDocument | undefined = env.native
    ? {
        read: async () => {
          const read = await files.readDocument(await dataFile(DRAFTS_FILE), { valid: isTextMap });
          return read.found ? (read.value as Record<string, string>) : undefined;
        },
        write: async (entries) => {
          const path = await dataFile(DRAFTS_FILE);
          // Nothing typed leaves no file, as signing out or deleting the account does.
          if (Object.keys(entries).length === 0) await files.removeIfExists(path);
          else await files.writeDocument(path, JSON.stringify(entries));
        },
      }
    : undefined;
  const drafts = createTypedDrafts(env.legacyStore, draftsDocument);

  return {
    dataDir,
    setChatsDir,
    listIndexedChats,
    listConversations,
    saveConversation,
    deleteConversation,
    flushConversation,
    /** Writes the chat index now rather than after the next pause in saves. */
    flushChatIndex: index.flush,
    seedSyncFolder,
    openChatsFolder,
    loadFolders: () => loadShared(FOLDERS),
    saveFolders: (folders: Folder[]) => saveShared(FOLDERS, folders),
    loadCharacters: () => loadShared(CHARACTERS),
    saveCharacters: (list: unknown[]) => saveShared(CHARACTERS, list),
    loadRoom: () => loadShared(ROOM),
    saveRoom: (room: unknown) => saveShared(ROOM, room),
    loadKnowledge: () => loadShared(KNOWLEDGE),
    saveKnowledge: (knowledge: { entries: unknown[] } | null) => saveShared(KNOWLEDGE, knowledge),
    loadScopeLog: () => loadShared(SCOPE_LOG),
    saveScopeLog: (text: string) => saveShared(SCOPE_LOG, text),
    saveImageFile,
    loadCacheTraces,
    saveCacheTraces,
    loadWireTrace,
    saveWireTrace,
    loadSettings,
    saveSettings,
    loadProviderKeys,
    recordProviderCharge,
    ...live,
    deviceOnlyDocuments,
    clearAllLocalData,
    /** The unsent drafts; `restoreDrafts` runs once at start-up, before any is read. */
    drafts,
    restoreDrafts: drafts.restore,
    /** What failed to save and is still being retried, by name. */
    unsavedDocuments: held.pending,
    /** Called with `chat:<id>`, `doc:<file>` or `settings` when a held write finally lands. */
    onHeldWriteSaved: held.onSaved,
  };
}

export type StorageLayer = ReturnType<typeof createStorage>;
