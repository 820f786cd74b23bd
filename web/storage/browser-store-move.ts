// The one-time move of older browser-store data into the browser database.

import type { BrowserDb } from './browser-db';
import { isConversationRecord, type Conversation } from './records';

const CHAT_PREFIX = 'pellin3.chat.';
const FOLDERS_KEY = 'pellin3.folders';
const SETTINGS_KEY = 'pellin3.settings';

interface Legacy {
  keys: string[];
  chats: Conversation[];
  folders?: unknown;
  settings?: unknown;
  /** Entries that do not parse: kept under another key, never deleted. */
  unusable: string[];
}

/** The key an unusable entry is kept under; collecting skips it. */
export const asideKey = (key: string, now: number) => `${key}.corrupt-${now}`;
const ASIDE = /\.corrupt-\d+$/;

function parsed(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function collect(store: Storage): Legacy {
  const legacy: Legacy = { keys: [], chats: [], unusable: [] };
  for (let i = 0; i < store.length; i++) {
    const key = store.key(i);
    if (!key?.startsWith(CHAT_PREFIX) || ASIDE.test(key)) continue;
    const chat = parsed(store.getItem(key));
    if (isConversationRecord(chat) && typeof chat.id === 'string') {
      legacy.keys.push(key);
      legacy.chats.push(chat);
    } else legacy.unusable.push(key);
  }
  for (const key of [FOLDERS_KEY, SETTINGS_KEY]) {
    const text = store.getItem(key);
    if (text === null) continue;
    const value = parsed(text);
    if (value === undefined) {
      legacy.unusable.push(key);
      continue;
    }
    legacy.keys.push(key);
    if (key === FOLDERS_KEY) legacy.folders = value;
    else legacy.settings = value;
  }
  return legacy;
}

/**
 * Copies what the database does not hold yet — chats by id, folders and
 * settings when absent — and removes the old keys only once that copy is
 * committed. Nothing already in the database is overwritten, and an entry that
 * does not parse is moved aside under `asideKey`. Answers the keys moved aside.
 */
export async function moveBrowserStore(store: Storage, db: BrowserDb, now: number = Date.now()): Promise<string[]> {
  const legacy = collect(store);
  if (legacy.keys.length === 0 && legacy.unusable.length === 0) return [];
  const [ids, hasFolders, hasSettings] = await Promise.all([
    db.read((s) => s.chats.getAllKeys()),
    db.read((s) => s.kv.count('folders')),
    db.read((s) => s.kv.count('settings')),
  ]);
  const present = new Set(ids.map(String));
  await db.write(({ chats, kv }) => {
    for (const chat of legacy.chats) if (!present.has(chat.id)) chats.put(chat);
    if (legacy.folders !== undefined && hasFolders === 0) kv.put(legacy.folders, 'folders');
    if (legacy.settings !== undefined && hasSettings === 0) kv.put(legacy.settings, 'settings');
  });
  for (const key of legacy.keys) store.removeItem(key);
  for (const key of legacy.unusable) {
    store.setItem(asideKey(key, now), store.getItem(key) ?? '');
    store.removeItem(key);
  }
  return legacy.unusable.map((key) => asideKey(key, now));
}
