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

/** A version's own `filesRoot` came from another machine: only the local one counts. */
export function keepFilesRoot(version: Conversation, local: Conversation | undefined): Conversation {
  return local?.filesRoot ? { ...version, filesRoot: local.filesRoot } : withoutFilesRoot(version);
}

/** Every message of the list and of the branches stored in it, mapped; the same list when nothing changes. */
function mapDeep(messages: readonly Message[], fn: (m: Message) => Message): Message[] {
  let changed = false;
  const out = messages.map((m) => {
    let next = fn(m);
    if (next.branches) {
      const branches = next.branches.map((b) => {
        const inner = mapDeep(b.messages, fn);
        return inner === b.messages ? b : { ...b, messages: inner };
      });
      if (branches.some((b, i) => b !== next.branches![i])) next = { ...next, branches };
    }
    if (next !== m) changed = true;
    return next;
  });
  return changed ? out : (messages as Message[]);
}

/** Capture pixels leave no copy behind, in the transcript or in a stored branch. */
export function expireShots(chat: Conversation): Conversation {
  const messages = mapDeep(chat.messages, (m) => (isScreenshotMessage(m) ? expireShot(m) : m));
  return messages === chat.messages ? chat : { ...chat, messages };
}

const shotsOf = (messages: readonly Message[], into: Map<string, Message>): Map<string, Message> => {
  mapDeep(messages, (m) => {
    if (m.id && isScreenshotMessage(m)) into.set(m.id, m);
    return m;
  });
  return into;
};

export function restoreShotPixels(pulled: Conversation, local: Conversation | undefined): Conversation {
  const shots = shotsOf(local?.messages ?? [], new Map());
  if (shots.size === 0) return pulled;
  const messages = mapDeep(pulled.messages, (m) => {
    const twin = shots.get(m.id);
    if (!twin) return m;
    const { shotExpired: _expired, ...rest } = m;
    const restored: Message = { ...rest, shot: true, images: twin.images };
    if (twin.displayImages) restored.displayImages = twin.displayImages;
    return restored;
  });
  return messages === pulled.messages ? pulled : { ...pulled, messages };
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
