// Where each stored document lives and which names are safe to be file names.

/** Documents the storage layer keeps beside the chats or in the data folder; no chat may take their names. */
const RESERVED_STEMS = ['chat-index', 'folders', 'characters', 'agent-room', 'knowledge', 'settings', 'live', 'command', 'dev-key'];
const RESERVED_PREFIX = 'provider-keys-';

const CHAT_ID = /^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$/;

/** Whether an id, from this program or from outside, may name a chat file. */
export function isValidChatId(id: unknown): id is string {
  if (typeof id !== 'string' || !CHAT_ID.test(id)) return false;
  const lower = id.toLowerCase();
  // Compared without case: a custom chats folder may sit on a file system that ignores it.
  return !RESERVED_STEMS.includes(lower) && !lower.startsWith(RESERVED_PREFIX);
}

export function invalidChatIdError(id: unknown): Error {
  const shown = typeof id === 'string' ? JSON.stringify(id.slice(0, 80)) : typeof id;
  return new Error(`Invalid chat id ${shown}: it cannot name a chat file`);
}

/** The data folder as the shell names it: trimmed, trailing separators removed. */
export function cleanDirPath(path: string): string {
  return path.trim().replace(/[\\/]+$/, '');
}

export function joinPath(dir: string, name: string): string {
  return `${dir}/${name}`;
}

export function chatFileName(id: string): string {
  return `${id}.json`;
}

/** The chats folder: the `chatsDir` setting when set, else `chats` in the data folder. */
export function chatsFolder(chatsDir: string, dataDir: string): string {
  const custom = cleanDirPath(chatsDir);
  return custom || joinPath(dataDir, 'chats');
}

/** Owner of a keys document: the account whose data the device holds, else "local". */
export function keysOwner(settings: { lastSyncUserId?: string }): string {
  return settings.lastSyncUserId || 'local';
}

/** The keys document's name: its file name without ".json", and its browser-database key. */
export function keysDocName(owner: string): string {
  return RESERVED_PREFIX + encodeURIComponent(owner);
}

/** Where a document that does not parse is moved aside. */
export function corruptName(name: string, now: number): string {
  return `${name}.corrupt-${now}`;
}

/** A name given from outside for a file in a folder of ours: one plain component. */
export function isPlainFileName(name: string): boolean {
  return name !== '' && name !== '.' && name !== '..' && !/[\\/\0]/.test(name);
}
