// Alternative continuations after a user message. The branch on screen is the
// live transcript; the others are stored on the message.

import { newId } from '../common/ids';
import type { Conversation, Message, MessageBranch } from './records';

export const MAX_BRANCHES = 10;

export type BranchOutcome = { ok: true; chat: Conversation } | { ok: false; error: string };

const shown = (m: Message) => m.activeBranch ?? 1;

function withMessage(chat: Conversation, index: number, message: Message, tail: Message[]): Conversation {
  return { ...chat, messages: [...chat.messages.slice(0, index), message, ...tail] };
}

function storeBranch(branches: readonly MessageBranch[], branch: MessageBranch): MessageBranch[] {
  return [...branches.filter((b) => b.n !== branch.n), branch];
}

/**
 * Puts everything after message `index` aside as a branch so the caller can
 * continue the transcript from that message.
 */
export function startBranch(chat: Conversation, index: number): BranchOutcome {
  const message = chat.messages[index];
  if (!message) return { ok: false, error: 'No message to branch from.' };
  const branches = message.branches ?? [];
  if (branches.length >= MAX_BRANCHES - 1) {
    return { ok: false, error: `This message already has ${MAX_BRANCHES} branches — the most this app supports at one point.` };
  }
  const tail = chat.messages.slice(index + 1);
  if (tail.length === 0 && branches.length === 0) {
    return { ok: true, chat: withMessage(chat, index, { ...message, activeBranch: 1 }, []) };
  }
  const current = shown(message);
  const next = Math.max(current, ...branches.map((b) => b.n)) + 1;
  const stored = storeBranch(branches, { id: newId(), n: current, messages: tail });
  return { ok: true, chat: withMessage(chat, index, { ...message, branches: stored, activeBranch: next }, []) };
}

/** Shows branch k instead of the current tail; the chat itself when nothing changes. */
export function switchToBranch(chat: Conversation, index: number, k: number): Conversation {
  const message = chat.messages[index];
  const target = message?.branches?.find((b) => b.n === k);
  if (!message || !target || shown(message) === k) return chat;
  const tail = chat.messages.slice(index + 1).map((m) => ({ ...m }));
  const stored = storeBranch(
    (message.branches ?? []).filter((b) => b.n !== k),
    { id: newId(), n: shown(message), messages: tail },
  );
  const restored = target.messages.map((m) => ({ ...m }));
  return withMessage(chat, index, { ...message, branches: stored, activeBranch: k }, restored);
}
