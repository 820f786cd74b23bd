// New replies to questions already asked: Redo and Sharper of the last reply,
// Continue, Resend of an unanswered question, and Save & Resend of an edited
// one. Pure: each answers the chat to commit and the reply to queue.

import { newId } from '../../common/ids';
import { startBranch } from '../../storage/branches';
import type { Conversation, Message } from '../../storage/records';

export const CONTINUE_NOTE =
  'Continue the story from exactly where it left off — pick up the narrative and carry it forward. Write the next part of the current scene, or begin the next scene if this one has clearly concluded. Do not summarize, recap, or repeat what already happened, and do not mention this instruction.';

export const sharperNote = (previous: string) =>
  `Your previous attempt at answering was:\n\n"""\n${previous}\n"""\n\nThat response fell short — too shallow, incomplete, or off. Reconsider critically and write a stronger, more thorough, better-structured answer. Don't apologize or mention this instruction.`;

export const REDO_TEMPERATURE_STEP = 0.15;
export const REDO_TEMPERATURE_MAX = 1.5;

export interface QueuedTurn {
  chat: Conversation;
  anchorId: string;
  redoNote?: string;
  tempOverride?: number;
}

/** The chat's last real message: keep-warm pings that landed after it do not count. */
export const lastRealIndex = (messages: readonly Message[]) => {
  for (let i = messages.length - 1; i >= 0; i--) if (!messages[i].ping) return i;
  return -1;
};

/** The last reply marked deleted and a new one queued on its question; nothing when the last message is not a reply to a question. */
export function redoTurn(chat: Conversation, sharper: boolean, temperature: number): QueuedTurn | undefined {
  const at = lastRealIndex(chat.messages);
  const last = chat.messages[at];
  if (!last || last.role !== 'assistant') return undefined;
  const question = chat.messages.slice(0, at).reverse().find((m) => m.role === 'user' && m.id);
  if (!question) return undefined;
  const messages = chat.messages.map((m) => (m === last ? { ...m, deleted: true as const } : m));
  return {
    chat: { ...chat, messages },
    anchorId: question.id,
    ...(sharper ? { redoNote: sharperNote(last.content) } : { tempOverride: Math.min(REDO_TEMPERATURE_MAX, temperature + REDO_TEMPERATURE_STEP) }),
  };
}

export function continueTurn(chat: Conversation): QueuedTurn | undefined {
  const last = chat.messages[chat.messages.length - 1];
  return last?.id ? { chat, anchorId: last.id, redoNote: CONTINUE_NOTE } : undefined;
}

/** The question moved to the end as a fresh copy, so it is not left twice. */
export function resendTurn(chat: Conversation, messageId: string): QueuedTurn | undefined {
  const question = chat.messages.find((m) => m.id === messageId);
  if (!question || question.role !== 'user') return undefined;
  const copy: Message = { ...question, id: newId() };
  return { chat: { ...chat, messages: [...chat.messages.filter((m) => m !== question), copy] }, anchorId: copy.id };
}

/** The edited text in place; what followed it becomes a switchable branch. */
export function editedTurn(chat: Conversation, messageId: string, text: string): QueuedTurn | { error: string } | undefined {
  const index = chat.messages.findIndex((m) => m.id === messageId);
  if (index < 0) return undefined;
  const edited = { ...chat, messages: chat.messages.map((m, i) => (i === index ? { ...m, content: text } : m)) };
  const branched = startBranch(edited, index);
  if (!branched.ok) return { error: branched.error };
  return { chat: branched.chat, anchorId: messageId };
}
