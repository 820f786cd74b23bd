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
}

function parsed(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function collect(store: Storage): Legacy {
  const legacy: Legacy = { keys: [], chats: [] };
  for (let i = 0; i < store.length; i++) {
    const key = store.key(i);
    if (key?.startsWith(CHAT_PREFIX)) {
      legacy.keys.push(key);
      const chat = parsed(store.getItem(key));
      if (isConversationRecord(chat) && typeof chat.id === 'string') legacy.chats.push(chat);
    }
  }
  for (const key of [FOLDERS_KEY, SETTINGS_KEY]) if (store.getItem(key) !== null) legacy.keys.push(key);
  legacy.folders = parsed(store.getItem(FOLDERS_KEY));
  legacy.settings = parsed(store.getItem(SETTINGS_KEY));
  return legacy;
}

/**
 * Copies what the database does not hold yet — chats by id, folders and
 * settings when absent — and removes the old keys only once that copy is
 * committed. Nothing already in the database is overwritten.
 */
export async function moveBrowserStore(store: Storage, db: BrowserDb): Promise<void> {
  const legacy = collect(store);
  if (legacy.keys.length === 0) return;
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
}
