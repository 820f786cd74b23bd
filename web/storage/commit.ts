// The commit and patch steps every change of a chat goes through, and the
// folder-list store step. The list steps are pure; `createChatCommits` binds
// them to the main window's lists, the storage layer and the sync hooks.

import type { QuickChatSaver } from './quick-save';
import { stampChatEdits, stampFolderEdits } from './field-times';
import type { Conversation, Folder } from './records';
import { keepRecentShots } from './shot-retention';
import { nextVersion } from './versions';

/**
 * The committed chat (old shots expired, `updatedAt` stamped) first in the list, its old copy removed.
 * The stamp is past both the listed copy's and the chat's own, so a clock behind another device's never moves it back.
 */
export function commitToList(
  list: readonly Conversation[],
  chat: Conversation,
  now: number,
): { chat: Conversation; list: Conversation[] } {
  const listed = list.find((c) => c.id === chat.id);
  const previous = Math.max(listed?.updatedAt ?? 0, chat.updatedAt ?? 0);
  const committed = { ...keepRecentShots(stampChatEdits(listed, chat, now)), updatedAt: nextVersion(previous, now) };
  return { chat: committed, list: [committed, ...list.filter((c) => c.id !== chat.id)] };
}

/**
 * Fields merged into one chat in its place. The change is a new version with
 * its fields stamped, so that it reaches the other devices and survives their
 * unrelated changes.
 */
export function patchInList(
  list: readonly Conversation[],
  id: string,
  fields: Partial<Conversation>,
  now: number,
): { chat: Conversation; list: Conversation[] } | undefined {
  const old = list.find((c) => c.id === id);
  if (!old) return undefined;
  const chat: Conversation = { ...stampChatEdits(old, { ...old, ...fields, id }, now), updatedAt: nextVersion(old.updatedAt, now) };
  return { chat, list: list.map((c) => (c.id === id ? chat : c)) };
}

/** Every folder that is not the very record held before gets `updatedAt` = now and its edited fields stamped. */
export function stampChangedFolders(before: readonly Folder[], after: readonly Folder[], now: number): Folder[] {
  const held = new Set(before);
  const byId = new Map(before.map((f) => [f.id, f]));
  return after.map((f) => (held.has(f) ? f : { ...stampFolderEdits(byId.get(f.id), f, now), updatedAt: now }));
}

export interface ChatCommitDeps {
  /** The main window's list: `set` writes the reference first, then the screen. */
  conversations: { get(): Conversation[]; set(list: Conversation[]): void };
  folders: { get(): Folder[]; set(list: Folder[]): void };
  quickSaver: Pick<QuickChatSaver, 'saveQuickChat' | 'hasStatus'>;
  saveConversation: (chat: Conversation) => Promise<void>;
  saveFolders: (folders: Folder[]) => Promise<void>;
  /** Pushes the chat 2.5 s after its last change while signed in. */
  schedulePush: (chatId: string) => void;
  /** While signed in: drops tombstoned folders and pushes the list. */
  pushFolders: (folders: Folder[]) => Promise<void>;
  /** A write failed; the change stays in memory. */
  onSaveError: (error: unknown, what: string) => void;
  now?: () => number;
}

export function createChatCommits(deps: ChatCommitDeps) {
  const now = deps.now ?? Date.now;

  const isQuick = (chat: Conversation) =>
    chat.quick === true || deps.quickSaver.hasStatus(chat.id) ||
    deps.conversations.get().some((c) => c.id === chat.id && c.quick === true);

  async function persist(chat: Conversation, quick: boolean): Promise<void> {
    if (quick) return deps.quickSaver.saveQuickChat(chat);
    const saved = deps.saveConversation(chat);
    deps.schedulePush(chat.id);
    try {
      await saved;
    } catch (e) {
      deps.onSaveError(e, chat.id);
    }
  }

  /** The one commit step for a changed chat. Settles when written; never fails. */
  async function commitConversation(chat: Conversation, save = true): Promise<void> {
    const quick = isQuick(chat);
    const next = commitToList(deps.conversations.get(), chat, now());
    deps.conversations.set(next.list);
    if (save) await persist(next.chat, quick);
  }

  /** Small field changes: the chat keeps its place in the list; the change is stamped and pushed. */
  async function patchConversation(id: string, fields: Partial<Conversation>): Promise<void> {
    const list = deps.conversations.get();
    const old = list.find((c) => c.id === id);
    if (!old) return;
    const quick = isQuick(old);
    const next = patchInList(list, id, fields, now());
    if (!next) return;
    deps.conversations.set(next.list);
    await persist(next.chat, quick);
  }

  /** The folder store step: stamps changed folders, holds and saves the list, then pushes it. */
  async function commitFolders(folders: Folder[]): Promise<void> {
    const stamped = stampChangedFolders(deps.folders.get(), folders, now());
    deps.folders.set(stamped);
    try {
      await deps.saveFolders(stamped);
    } catch (e) {
      deps.onSaveError(e, 'folders');
      return;
    }
    await deps.pushFolders(stamped);
  }

  return { commitConversation, patchConversation, commitFolders };
}
