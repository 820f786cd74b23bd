// `chat-index.json` in the chats folder: what the sidebar shows of each chat,
// with the size and change time its file had when that was taken. A cache for
// the first paint, never the truth: an entry counts only while its file is
// unchanged, the full read runs after it all the same, and nothing taken from
// it is ever written to a chat.

import type { DirEntry, FileSystem } from '../platform/fs';
import { chatHasContent } from './quick-chats';
import { isValidChatId, joinPath } from './paths';
import { isPlainObject, type Conversation } from './records';
import { utf8Length } from '../common/text-measure';

export const CHAT_INDEX_FILE = 'chat-index.json';
const VERSION = 1;
/** Saves come in bursts (a reply streams in): one index write covers them all. */
export const CHAT_INDEX_DELAY_MS = 1_500;

export interface FileStamp {
  size: number;
  modifiedMs: number;
}

/** A chat as the sidebar lists it, without its transcript. Shown, never saved. */
export interface IndexedChat extends Conversation {
  messages: [];
  /** What `chatHasContent` would answer for the whole chat. */
  indexedContent: boolean;
}

interface IndexEntry extends FileStamp {
  name: string;
  row: IndexedChat;
}

/** The fields the sidebar's lists and rows read; system-chat records only as a mark. */
const ROW_FIELDS = ['id', 'seq', 'quickSeq', 'title', 'mode', 'folderId', 'createdAt', 'updatedAt', 'pinned', 'archived', 'quick', 'voice', 'library', 'support'] as const;
const MARK_FIELDS = ['swarm', 'arena', 'quarnProject', 'backendOf'] as const;

export function indexedChat(chat: Conversation): IndexedChat {
  const row: Record<string, unknown> = { messages: [], indexedContent: chatHasContent(chat) };
  for (const k of ROW_FIELDS) if (chat[k] !== undefined) row[k] = chat[k];
  for (const k of MARK_FIELDS) if (chat[k] !== undefined) row[k] = true;
  return row as unknown as IndexedChat;
}

export function isIndexedChat(c: Conversation): c is IndexedChat {
  return typeof (c as Partial<IndexedChat>).indexedContent === 'boolean';
}

export function stampOf(entry: DirEntry): FileStamp | undefined {
  const { size, modified_ms: modifiedMs } = entry;
  return typeof size === 'number' && typeof modifiedMs === 'number' ? { size, modifiedMs } : undefined;
}

function isEntry(value: unknown): value is IndexEntry {
  if (!isPlainObject(value) || typeof value.name !== 'string' || typeof value.size !== 'number' || typeof value.modifiedMs !== 'number') return false;
  const row = value.row;
  return isPlainObject(row) && isValidChatId(row.id) && typeof row.title === 'string' && Array.isArray(row.messages) &&
    row.messages.length === 0 && typeof row.indexedContent === 'boolean';
}

/**
 * The rows of the index whose files are listed now with the size and change
 * time the index took; an index that does not parse or is of another form
 * gives none. Newest first, as the full read lists them.
 */
export function trustedRows(indexText: string | undefined, listing: readonly DirEntry[]): IndexedChat[] {
  if (indexText === undefined) return [];
  let doc: unknown;
  try {
    doc = JSON.parse(indexText);
  } catch {
    return [];
  }
  if (!isPlainObject(doc) || doc.version !== VERSION || !Array.isArray(doc.entries)) return [];
  const stamps = new Map(listing.filter((e) => e.is_file).map((e) => [e.name, stampOf(e)]));
  return doc.entries
    .filter(isEntry)
    .filter((e) => {
      const now = stamps.get(e.name);
      return now !== undefined && now.size === e.size && now.modifiedMs === e.modifiedMs;
    })
    .map((e) => e.row)
    .sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0));
}

/** A chat file as the full read found it: its stamp was taken before its text was read. */
export interface ChatFile {
  name: string;
  chat: Conversation;
  stamp?: FileStamp;
}

interface Known {
  row: IndexedChat;
  /** From the listing; after our own write only the size, until a listing confirms it. */
  size: number;
  modifiedMs?: number;
}

/**
 * Keeps the index of one chats folder: filled by a full read, told of every
 * write and delete that landed, written a while after the last of a burst.
 * Nothing is written before the first full read, nor after `stop`.
 */
export function createChatIndex(env: { fs: FileSystem; warn: (...args: unknown[]) => void; delayMs?: number }) {
  const delayMs = env.delayMs ?? CHAT_INDEX_DELAY_MS;
  let dir: string | undefined;
  let known = new Map<string, Known>();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let writing: Promise<void> = Promise.resolve();
  let stopped = false;

  /** The rows the index may show now for the folder; none when it is missing, unreadable or stale. */
  async function readRows(folder: string): Promise<IndexedChat[]> {
    try {
      const listing = await env.fs.readDir(folder);
      const path = joinPath(folder, CHAT_INDEX_FILE);
      const text = listing.some((e) => e.name === CHAT_INDEX_FILE) ? await env.fs.readTextFile(path) : undefined;
      return trustedRows(text, listing);
    } catch {
      return [];
    }
  }

  function schedule(): void {
    if (stopped || dir === undefined || timer !== undefined) return;
    timer = setTimeout(() => {
      timer = undefined;
      void flush();
    }, delayMs);
  }

  function tookFullRead(folder: string, files: readonly ChatFile[]): void {
    dir = folder;
    known = new Map();
    for (const f of files) if (f.stamp) known.set(f.name, { row: indexedChat(f.chat), ...f.stamp });
    schedule();
  }

  function wrote(folder: string, name: string, chat: Conversation, text: string): void {
    if (folder !== dir) return;
    known.set(name, { row: indexedChat(chat), size: utf8Length(text) });
    schedule();
  }

  function removed(folder: string, name: string): void {
    if (folder !== dir) return;
    known.delete(name);
    schedule();
  }

  /** Entries only for files still of the size (and time) we know them by. */
  async function write(folder: string): Promise<void> {
    const listing = new Map((await env.fs.readDir(folder)).map((e) => [e.name, stampOf(e)]));
    const entries: IndexEntry[] = [];
    for (const [name, k] of known) {
      const now = listing.get(name);
      if (!now || now.size !== k.size || (k.modifiedMs !== undefined && now.modifiedMs !== k.modifiedMs)) continue;
      k.modifiedMs = now.modifiedMs;
      entries.push({ name, size: now.size, modifiedMs: now.modifiedMs, row: k.row });
    }
    await env.fs.writeTextFile(joinPath(folder, CHAT_INDEX_FILE), JSON.stringify({ version: VERSION, entries }));
  }

  /** Writes the index now (after any write in flight); settles once it is on disk or has failed. */
  function flush(): Promise<void> {
    clearTimeout(timer);
    timer = undefined;
    writing = writing.then(async () => {
      if (stopped || dir === undefined) return;
      await write(dir).catch((e: unknown) => env.warn('chat index not written', e));
    });
    return writing;
  }

  /** No index write starts any more; the one in flight has landed. */
  async function stop(): Promise<void> {
    stopped = true;
    clearTimeout(timer);
    timer = undefined;
    await writing;
  }

  return { readRows, tookFullRead, wrote, removed, flush, stop };
}

export type ChatIndex = ReturnType<typeof createChatIndex>;
