// The main area's views and the rules for which chat a view change selects.

import { isOrdinaryChat } from '../storage/conversation';
import type { Conversation } from '../storage/records';

export type MainView = 'dual' | 'arena' | 'images' | 'room' | 'knowledge' | 'artifacts' | 'support' | 'quarn' | 'denoise';
export type RequestedView = MainView | 'workspace' | 'voice';
export type SidePanel = 'artifacts' | 'control' | 'swarm' | 'files' | 'images';

/** The two views this window never shows become the chat view. */
export function shownView(requested: RequestedView): MainView {
  return requested === 'workspace' || requested === 'voice' ? 'dual' : requested;
}

export function isQuickHome(view: MainView, active: Conversation | undefined, quickHomeIntent: boolean): boolean {
  return view === 'dual' && (active ? active.quick === true : quickHomeIntent);
}

/** Voice, Variv Adad, Model Tester, library, Tech Support and backend chats. */
export function isSystemChat(c: Conversation): boolean {
  return Boolean(c.voice) || c.swarm !== undefined || c.arena !== undefined || Boolean(c.library) ||
    Boolean(c.support) || c.backendOf !== undefined;
}

/** The most recently updated unarchived chat that is no system chat (and, when asked, not quick). */
export function newestPlainChat(list: readonly Conversation[], skipQuick = false): string | null {
  let best: Conversation | undefined;
  for (const c of list) {
    if (c.archived || isSystemChat(c) || (skipQuick && c.quick)) continue;
    if (!best || (c.updatedAt ?? 0) > (best.updatedAt ?? 0)) best = c;
  }
  return best?.id ?? null;
}

/** The chat `leaveToolView` selects, and whether it becomes the chat to return to. */
export function chatAfterLeavingToolView(
  list: readonly Conversation[],
  active: Conversation | undefined,
  lastOrdinaryId: string | undefined,
): { select: string | null; remember: boolean } {
  if (active?.voice) return { select: newestPlainChat(list), remember: false };
  if (active && isOrdinaryChat(active)) return { select: active.id, remember: true };
  const last = list.find((c) => c.id === lastOrdinaryId);
  if (last && isOrdinaryChat(last) && !last.archived) return { select: last.id, remember: false };
  return { select: newestPlainChat(list, true), remember: false };
}

/** The first chat of a list that is not the knowledge library chat. */
export function firstNonLibraryChat(list: readonly Conversation[]): string | null {
  return list.find((c) => !c.library)?.id ?? null;
}

export function activeChatEmpty(active: Conversation | undefined): boolean {
  return !active || !active.messages.some((m) => !m.deleted);
}
