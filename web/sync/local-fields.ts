// What stays on this machine: a chat's files folder, screen-capture pixels, a
// folder's workspace root and the device-bound settings. Uploads drop them;
// pulled or merged versions get the local values back.

import type { Conversation, Folder, Message } from '../storage/records';
import { NEVER_SYNCED_KEYS, REMOVED_KEYS } from '../storage/settings';
import { expireShot, isScreenshotMessage } from '../storage/shot-retention';

export function withoutFilesRoot(chat: Conversation): Conversation {
  if (!('filesRoot' in chat)) return chat;
  const { filesRoot: _root, ...rest } = chat;
  return rest;
}

export function keepFilesRoot(version: Conversation, local: Conversation | undefined): Conversation {
  return local?.filesRoot ? { ...version, filesRoot: local.filesRoot } : version;
}

export function expireShots(chat: Conversation): Conversation {
  if (!chat.messages.some(isScreenshotMessage)) return chat;
  return { ...chat, messages: chat.messages.map((m) => (isScreenshotMessage(m) ? expireShot(m) : m)) };
}

export function restoreShotPixels(pulled: Conversation, local: Conversation | undefined): Conversation {
  const shots = new Map<string, Message>();
  for (const m of local?.messages ?? []) if (m.id && isScreenshotMessage(m)) shots.set(m.id, m);
  if (shots.size === 0) return pulled;
  const messages = pulled.messages.map((m) => {
    const twin = shots.get(m.id);
    if (!twin) return m;
    const { shotExpired: _expired, ...rest } = m;
    const restored: Message = { ...rest, shot: true, images: twin.images };
    if (twin.displayImages) restored.displayImages = twin.displayImages;
    return restored;
  });
  return { ...pulled, messages };
}

/** The chat as it is uploaded. */
export const chatForUpload = (chat: Conversation): Conversation => expireShots(withoutFilesRoot(chat));

/** A pulled or merged version with this machine's own fields put back. */
export const withLocalFields = (version: Conversation, local: Conversation | undefined): Conversation =>
  keepFilesRoot(restoreShotPixels(version, local), local);

export function folderForUpload(folder: Folder): Folder {
  if (!('root' in folder)) return folder;
  const { root: _root, ...rest } = folder;
  return rest;
}

/** Settings keys that never leave the machine and are ignored when they arrive. */
export const LOCAL_SETTINGS_KEYS: readonly string[] = [...NEVER_SYNCED_KEYS, ...REMOVED_KEYS];

export function withoutLocalSettings<S extends object>(settings: S): S {
  const copy = { ...settings } as Record<string, unknown>;
  for (const key of LOCAL_SETTINGS_KEYS) delete copy[key];
  return copy as S;
}
