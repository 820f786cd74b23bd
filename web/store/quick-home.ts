// Quick chats on the quick home: the archive countdown and timer, the daily
// list, the undo of a reorganisation, and the new chat a first send creates.

import { createConversation, nextChatSeq, nextQuickSeq } from '../storage/conversation';
import { QUICK_IDLE_MS, chatActivityAt, chatHasContent, latestQuickChats } from '../storage/quick-chats';
import type { Conversation, Folder } from '../storage/records';

export const QUICK_UNDO_MS = 20_000;
const MIN_WAIT = 50;
const MAX_WAIT = 30_000;

export function archiveStatusText(chat: Conversation, list: readonly Conversation[], now: number, guarded: boolean): string {
  if (chat.archived) return 'Archived';
  if (guarded) return 'Archive paused while open or generating';
  if (!latestQuickChats(list, now).includes(chat.id)) return 'Archiving shortly · outside your latest 10';
  const left = QUICK_IDLE_MS - (now - chatActivityAt(chat, now));
  if (left <= 0) return 'Archiving shortly · 24 hours inactive';
  const seconds = Math.ceil(left / 1000);
  return `Archives in ${Math.floor(seconds / 3600)}h ${Math.floor((seconds % 3600) / 60)}m ${seconds % 60}s`;
}

/** When the archiving timer runs next: the earliest 24-hour mark of an unguarded chat, clamped. */
export function nextArchiveWait(list: readonly Conversation[], now: number, guarded: ReadonlySet<string>): number {
  let earliest = Infinity;
  for (const c of list) {
    if (!c.quick || c.archived || guarded.has(c.id) || !chatHasContent(c)) continue;
    earliest = Math.min(earliest, chatActivityAt(c, now) + QUICK_IDLE_MS - now);
  }
  return Number.isFinite(earliest) ? Math.max(MIN_WAIT, Math.min(earliest, MAX_WAIT)) : MAX_WAIT;
}

/** The quick home's sidebar list: daily (pinned first) or the archive, newest activity first. */
export function quickList(list: readonly Conversation[], archive: boolean, now: number): Conversation[] {
  const byActivity = (a: Conversation, b: Conversation) => chatActivityAt(b, now) - chatActivityAt(a, now);
  if (archive) return list.filter((c) => c.quick && c.archived).sort(byActivity);
  return list
    .filter((c) => c.quick && !c.archived && chatHasContent(c))
    .sort((a, b) => Number(Boolean(b.pinned)) - Number(Boolean(a.pinned)) || byActivity(a, b));
}

export function latestOtherQuickChat(list: readonly Conversation[], activeId: string | null, now: number): Conversation | undefined {
  return quickList(list, false, now)
    .filter((c) => c.id !== activeId)
    .sort((a, b) => chatActivityAt(b, now) - chatActivityAt(a, now))[0];
}

export interface QuickUndo {
  before: Conversation;
  after: Conversation;
  label: string;
}

const REORGANISED = ['quick', 'archived', 'folderId', 'pinned'] as const;

export const UNDO_NEWER_TEXT = 'This chat was reorganized again. Undo left the newer change in place.';
export const UNDO_GONE_WORKSPACE_TEXT = 'The original workspace no longer exists. Undo left the chat where it is.';

/** The chat as it was before the reorganisation, or the reason the undo is refused; none when the chat is gone. */
export function restoreReorganisation(
  undo: QuickUndo,
  current: Conversation | undefined,
  folders: readonly Folder[],
): { chat: Conversation } | { error: string } | undefined {
  if (!current) return undefined;
  if (REORGANISED.some((k) => current[k] !== undo.after[k])) return { error: UNDO_NEWER_TEXT };
  if (undo.before.folderId && !folders.some((f) => f.id === undo.before.folderId)) return { error: UNDO_GONE_WORKSPACE_TEXT };
  const chat: Conversation = { ...current };
  for (const k of REORGANISED) {
    if (undo.before[k] === undefined) delete chat[k];
    else (chat as unknown as Record<string, unknown>)[k] = undo.before[k];
  }
  return { chat };
}

export interface DraftContext {
  list: readonly Conversation[];
  quickHome: boolean;
  /** The Multitask (ZaruRoru) choice made before a chat exists; unset when untouched. */
  dualChoice: boolean | undefined;
  model: string;
  /** `defaultWorkspaceForNewChat`, creating "My chats" when needed. */
  workspaceId: () => string;
  now: number;
}

/** The chat a send without a selected chat creates: quick on the quick home, ordinary elsewhere. */
export function draftNewChat(ctx: DraftContext): Conversation {
  if (ctx.quickHome) {
    const chat = createConversation({ mode: ctx.dualChoice ? 'dual' : 'single', model: ctx.model }, ctx.now);
    return { ...chat, quick: true, quickSeq: nextQuickSeq(ctx.list), zaruRoruOn: ctx.dualChoice ?? false };
  }
  const chat = createConversation(
    { mode: ctx.dualChoice === false ? 'single' : 'dual', folderId: ctx.workspaceId(), model: ctx.model, seq: nextChatSeq(ctx.list) },
    ctx.now,
  );
  return ctx.dualChoice === undefined ? chat : { ...chat, zaruRoruOn: ctx.dualChoice };
}
