// Documents as files through the shell's file facility. A document that exists
// but cannot be used is never read as empty and then overwritten: one that does
// not parse is moved aside and reported; one that cannot even be read (a chat
// file too) blocks writes to it until it reads again.

import type { FileSystem } from '../platform/fs';
import { CHAT_INDEX_FILE, stampOf, type ChatFile } from './chat-index';
import { chatFileName, corruptName, isValidChatId, joinPath } from './paths';
import { isConversationRecord, type Conversation } from './records';

export type DocRead = { found: false } | { found: true; value: unknown };

export interface DocFormat {
  /** Plain text, kept as written; otherwise JSON. */
  text?: boolean;
  /** A parsed value of the wrong shape counts as not parsing. */
  valid?: (value: unknown) => boolean;
}

export interface FileStoreEnv {
  fs: FileSystem;
  /** A problem the user should hear of (a document moved aside or left alone). */
  report: (text: string) => void;
  warn: (...args: unknown[]) => void;
  now: () => number;
}

const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1);
const dirName = (path: string) => path.slice(0, path.lastIndexOf('/'));
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function json2(value: unknown): string {
  return JSON.stringify(value, null, 2);
}

export function createFileStore(env: FileStoreEnv) {
  const { fs } = env;
  const blocked = new Map<string, string>();
  const ensured = new Set<string>();

  async function ensureDir(dir: string): Promise<void> {
    if (ensured.has(dir)) return;
    await fs.mkdir(dir);
    ensured.add(dir);
  }

  /** Writes the file, creating its folder on first use (again after a failure, in case it went away). */
  async function writeFile(path: string, text: string): Promise<void> {
    const dir = dirName(path);
    try {
      await ensureDir(dir);
      await fs.writeTextFile(path, text);
    } catch (e) {
      ensured.delete(dir);
      throw e;
    }
  }

  // Two loads of one document can meet: the other may have moved it aside
  // between our steps, which leaves nothing to keep.
  const vanished = async (path: string) => !(await fs.exists(path).catch(() => true));

  async function moveAside(path: string, why: string): Promise<void> {
    const aside = corruptName(path, env.now());
    try {
      await fs.rename(path, aside);
      blocked.delete(path);
      env.report(`${baseName(path)} ${why}; it was moved aside as ${baseName(aside)}.`);
    } catch (e) {
      if (await vanished(path)) return;
      blocked.set(path, why);
      env.report(`${baseName(path)} ${why} and could not be moved aside (${errorText(e)}); it will not be overwritten.`);
    }
  }

  function blockUnreadable(path: string, e: unknown): void {
    const why = `could not be read (${errorText(e)})`;
    blocked.set(path, why);
    env.report(`${baseName(path)} ${why}; it will not be overwritten.`);
  }

  async function readDocument(path: string, format: DocFormat = {}): Promise<DocRead> {
    if (!(await fs.exists(path))) {
      blocked.delete(path);
      return { found: false };
    }
    let text: string;
    try {
      text = await fs.readTextFile(path);
    } catch (e) {
      if (await vanished(path)) {
        blocked.delete(path);
        return { found: false };
      }
      blockUnreadable(path, e);
      return { found: false };
    }
    if (format.text) {
      blocked.delete(path);
      return { found: true, value: text };
    }
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      await moveAside(path, 'does not parse');
      return { found: false };
    }
    if (format.valid && !format.valid(value)) {
      await moveAside(path, 'does not hold what it should');
      return { found: false };
    }
    blocked.delete(path);
    return { found: true, value };
  }

  async function writeDocument(path: string, text: string): Promise<void> {
    const why = blocked.get(path);
    if (why !== undefined) throw new Error(`${baseName(path)} was not written: the stored copy ${why}`);
    await writeFile(path, text);
  }

  /** Writes beside the document, then renames over it: the document changes in one step. */
  async function writeDocumentViaPending(path: string, text: string): Promise<void> {
    const why = blocked.get(path);
    if (why !== undefined) throw new Error(`${baseName(path)} was not written: the stored copy ${why}`);
    const pending = `${path}.pending`;
    await writeFile(pending, text);
    await fs.rename(pending, path);
  }

  async function readChatFile(dir: string, name: string): Promise<Conversation | undefined> {
    const stem = name.slice(0, -'.json'.length);
    const path = joinPath(dir, name);
    let text: string;
    try {
      text = await fs.readTextFile(path);
    } catch (e) {
      env.warn(`Skipping unreadable chat ${name}`, e);
      // A chat we could not read must not be replaced by a pulled or new copy.
      if (isValidChatId(stem) && !(await vanished(path))) blockUnreadable(path, e);
      return undefined;
    }
    blocked.delete(path);
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch (e) {
      // Only files named like chats are ours to move; anything else is left as found.
      if (isValidChatId(stem)) await moveAside(path, 'does not parse');
      else env.warn(`Skipping unreadable chat ${name}`, e);
      return undefined;
    }
    if (!isConversationRecord(value)) {
      env.warn(`Skipping non-conversation JSON ${name}`);
      return undefined;
    }
    const id = value.id === undefined ? stem : value.id;
    if (!isValidChatId(id)) {
      env.warn(`Skipping chat with an unusable id ${name}`);
      return undefined;
    }
    return id === value.id ? value : { ...value, id };
  }

  /**
   * Every chat file of the folder, with the size and time the listing gave it;
   * unusable files are skipped one by one. Fails only when the folder cannot be listed.
   */
  async function readChatFiles(dir: string): Promise<ChatFile[]> {
    await ensureDir(dir);
    const entries = await fs.readDir(dir);
    const listed = entries.filter((e) => !e.is_directory && e.name.endsWith('.json') && e.name !== 'folders.json' && e.name !== CHAT_INDEX_FILE);
    const files = await Promise.all(
      listed.map(async (entry): Promise<ChatFile | undefined> => {
        if (SHARED_CHAT_FOLDER_FILES.includes(entry.name)) {
          env.warn(`Skipping non-conversation JSON ${entry.name}`);
          return undefined;
        }
        const chat = await readChatFile(dir, entry.name);
        return chat && { name: entry.name, chat, stamp: stampOf(entry) };
      }),
    );
    return files.filter((f): f is ChatFile => f !== undefined);
  }

  async function listChats(dir: string): Promise<Conversation[]> {
    return (await readChatFiles(dir)).map((f) => f.chat);
  }

  /** Writes the chat's file; answers the text written. */
  async function writeChat(dir: string, chat: Conversation): Promise<string> {
    const text = json2(chat);
    await writeDocument(joinPath(dir, chatFileName(chat.id)), text);
    return text;
  }

  async function removeIfExists(path: string): Promise<void> {
    if (await fs.exists(path)) await fs.remove(path);
  }

  return { ensureDir, readDocument, writeDocument, writeDocumentViaPending, readChatFiles, listChats, writeChat, removeIfExists };
}

export type FileStore = ReturnType<typeof createFileStore>;

/** The shared documents beside the chats: a listing skips them without reading. */
export const SHARED_CHAT_FOLDER_FILES = ['folders.json', 'characters.json', 'agent-room.json', 'knowledge.json'];
