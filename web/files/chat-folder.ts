// A chat's own folder under the data folder's "chat-files". Its path is local
// data: it is never taken from the account, and only a folder below
// "chat-files" is accepted as a chat's root.

import { invokeNative, isNativeShell } from '../platform/bridge';
import { nativeFs } from '../platform/fs';
import { dataDir } from '../storage';
import type { Conversation } from '../storage/records';
import { createFolderStore, type FolderFiles, type FolderStore, type RawEntry } from './folder-store';
import { uniqueFolderName } from './folder-names';

export const CHAT_FILES = 'chat-files';
const MAX_NAME_TRIES = 500;

export const chatFilesFolder = (dataDir: string) => `${dataDir.replace(/\/+$/, '')}/${CHAT_FILES}`;

/** The chat's root when it is one folder directly below `chat-files`; anything else counts as no folder. */
export function acceptedRoot(chat: Conversation | undefined, dataDir: string): string | undefined {
  const root = chat?.filesRoot?.replace(/\/+$/, '');
  if (!root) return undefined;
  const base = chatFilesFolder(dataDir);
  const name = root.startsWith(`${base}/`) ? root.slice(base.length + 1) : '';
  return name && !name.includes('/') && name !== '.' && name !== '..' ? root : undefined;
}

const lastSegment = (path: string) => path.replace(/\/+$/, '').split('/').pop() ?? '';

export const nativeFolderFiles: FolderFiles = {
  fs: nativeFs,
  readFolder: (path) => invokeNative<RawEntry[]>('list_chat_folder', { path }),
};

export interface ChatFolderDeps {
  dataDir(): Promise<string>;
  files: FolderFiles;
  now?: () => number;
}

/** Makes a folder no other chat uses and none already holds; nothing in a browser. */
export async function createChatFolder(
  title: string,
  otherRoots: readonly string[],
  deps: ChatFolderDeps = { dataDir, files: nativeFolderFiles },
): Promise<FolderStore | undefined> {
  if (!isNativeShell()) return undefined;
  const base = chatFilesFolder(await deps.dataDir());
  const taken = otherRoots.map(lastSegment);
  const named = title.trim() || 'chat';
  let name = uniqueFolderName(named, taken, deps.now?.());
  for (let i = 0; i < MAX_NAME_TRIES && (await deps.files.fs.exists(`${base}/${name}`)); i++) {
    taken.push(name);
    name = uniqueFolderName(named, taken, deps.now?.());
  }
  const store = createFolderStore(`${base}/${name}`, deps.files);
  await store.mkdirp();
  return store;
}
