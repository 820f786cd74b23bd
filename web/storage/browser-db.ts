// The browser database `pellin3`: chats in the store `chats` (key path `id`),
// every other document in `kv` under its own key. Under the shell it still
// holds the request traces and prompt-cache traces.

export const DB_NAME = 'pellin3';
const DB_VERSION = 1;
const CHATS = 'chats';
const KV = 'kv';

type Stores = { chats: IDBObjectStore; kv: IDBObjectStore };

export interface BrowserDb {
  allChats(): Promise<unknown[]>;
  putChat(chat: { id: string }): Promise<void>;
  deleteChat(id: string): Promise<void>;
  getKv(key: string): Promise<unknown>;
  putKv(key: string, value: unknown): Promise<void>;
  deleteKv(key: string): Promise<void>;
  /** One read-write transaction over both stores; settles once it is committed. */
  write(fn: (stores: Stores) => void): Promise<void>;
  /** One read-only transaction; answers what fn's requests gave once it is done. */
  read<T>(fn: (stores: Stores) => IDBRequest<T>): Promise<T>;
}

function opened(factory: IDBFactory | undefined, name: string): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (!factory) {
      reject(new Error(`this browser offers no IndexedDB, so the browser database ${name} cannot be opened`));
      return;
    }
    const req = factory.open(name, DB_VERSION);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(CHATS)) db.createObjectStore(CHATS, { keyPath: 'id' });
      if (!db.objectStoreNames.contains(KV)) db.createObjectStore(KV);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error(`could not open the browser database ${name}`));
  });
}

function settle(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error ?? new Error('browser database write aborted'));
    tx.onerror = () => reject(tx.error ?? new Error('browser database write failed'));
  });
}

/**
 * Opened once on first use and shared; a failed open is tried again on the next
 * use. Without a factory (no IndexedDB) every use rejects.
 */
export function openBrowserDb(factory: IDBFactory | undefined, name = DB_NAME): BrowserDb {
  let db: Promise<IDBDatabase> | undefined;
  const connection = () => {
    db ??= opened(factory, name).catch((e: unknown) => {
      db = undefined;
      throw e;
    });
    return db;
  };
  const transaction = async (mode: IDBTransactionMode) => {
    const tx = (await connection()).transaction([CHATS, KV], mode);
    return { tx, stores: { chats: tx.objectStore(CHATS), kv: tx.objectStore(KV) } };
  };
  const write = async (fn: (stores: Stores) => void) => {
    const { tx, stores } = await transaction('readwrite');
    const done = settle(tx);
    fn(stores);
    return done;
  };
  const read = async <T>(fn: (stores: Stores) => IDBRequest<T>) => {
    const { tx, stores } = await transaction('readonly');
    const done = settle(tx);
    const req = fn(stores);
    await done;
    return req.result;
  };
  return {
    allChats: () => read((s) => s.chats.getAll()),
    putChat: (chat) => write((s) => void s.chats.put(chat)),
    deleteChat: (id) => write((s) => void s.chats.delete(id)),
    getKv: (key) => read((s) => s.kv.get(key)),
    putKv: (key, value) => write((s) => void s.kv.put(value, key)),
    deleteKv: (key) => write((s) => void s.kv.delete(key)),
    write,
    read,
  };
}
