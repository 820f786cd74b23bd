// Quick chats keep only their latest few in the daily list and archive
// themselves when idle; only those that never got content are deleted.

import { nextChatSeq, nextQuickSeq } from './conversation';
import type { Conversation } from './records';
import { nextVersion } from './versions';

export const QUICK_KEEP_LATEST = 10;
export const QUICK_IDLE_MS = 86_400_000;

export function chatHasContent(c: Conversation): boolean {
  // A row of the chat index carries the answer: its messages are not read yet.
  const indexed = (c as { indexedContent?: unknown }).indexedContent;
  if (typeof indexed === 'boolean') return indexed;
  // A model test has no messages: its rounds are its content.
  const rounds = (c.arena as { rounds?: unknown } | undefined)?.rounds;
  return c.messages.length > 0 || (c.artifacts?.length ?? 0) > 0 || (c.attachments?.length ?? 0) > 0 || (Array.isArray(rounds) && rounds.length > 0);
}

export function chatActivityAt(c: Conversation, now: number): number {
  return c.updatedAt ?? c.createdAt ?? now;
}

/** Ids of the unarchived quick chats with content, newest activity first, the first ten. */
export function latestQuickChats(list: readonly Conversation[], now: number): string[] {
  return list
    .filter((c) => c.quick && !c.archived && chatHasContent(c))
    .sort((a, b) => chatActivityAt(b, now) - chatActivityAt(a, now))
    .slice(0, QUICK_KEEP_LATEST)
    .map((c) => c.id);
}

export interface ArchivePlan {
  deleteIds: string[];
  archiveIds: string[];
}

export function planAutoArchive(
  list: readonly Conversation[],
  now = Date.now(),
  protectedIds: ReadonlySet<string> = new Set(),
): ArchivePlan {
  const latest = new Set(latestQuickChats(list, now));
  const plan: ArchivePlan = { deleteIds: [], archiveIds: [] };
  for (const c of list) {
    if (!c.quick || c.archived || protectedIds.has(c.id)) continue;
    if (!chatHasContent(c)) plan.deleteIds.push(c.id);
    else if (!latest.has(c.id) || now - chatActivityAt(c, now) >= QUICK_IDLE_MS) plan.archiveIds.push(c.id);
  }
  return plan;
}

/** The chat archived by housekeeping, with a new version that never goes back. */
export function autoArchived(c: Conversation, now: number): Conversation {
  return { ...c, archived: true, updatedAt: nextVersion(c.updatedAt, now) };
}

const byCreation = (a: Conversation, b: Conversation) =>
  (a.createdAt ?? 0) - (b.createdAt ?? 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

function numberInOrder(chats: Conversation[], from: number, field: 'seq' | 'quickSeq'): Conversation[] {
  return [...chats].sort(byCreation).map((c, i) => ({ ...c, [field]: from + i }));
}

/** Quick chats without a number get the next ones, in creation order (ties by id); answers the changed chats. */
export function renumberQuickChats(list: readonly Conversation[]): Conversation[] {
  const unnumbered = list.filter((c) => c.quick && c.quickSeq === undefined && c.backendOf === undefined);
  return numberInOrder(unnumbered, nextQuickSeq(list), 'quickSeq');
}

/** Other chats without any number get the next `seq`, in creation order; answers the changed chats. */
export function renumberChats(list: readonly Conversation[]): Conversation[] {
  const unnumbered = list.filter(
    (c) => !c.quick && c.quickSeq === undefined && c.seq === undefined && c.backendOf === undefined,
  );
  return numberInOrder(unnumbered, nextChatSeq(list), 'seq');
}
