// The composer's placeholder and where a chat's unsent text is kept.

import type { Conversation } from '../../storage/records';

/** "lq-draft:<chat id>" for a selected chat that is not a quick chat. */
export function draftKey(chat: Conversation | undefined): string | undefined {
  return chat && !chat.quick ? `lq-draft:${chat.id}` : undefined;
}

/** First match wins; the texts that begin with "Message…" have two blanks after it. */
export function composerPlaceholder(chat: Conversation | undefined, streamingHeads: readonly (1 | 2 | null)[], touch: boolean, processingImages = false): string {
  if (processingImages) return 'Processing images…';
  if (!chat || !chat.messages.some((m) => !m.deleted)) return 'Ask anything…';
  if (touch) return 'Message…  (tap Send — Enter makes a new line)';
  if (chat.mode === 'dual') {
    if (streamingHeads.length >= 2) return 'Message…  (both heads are busy — this will go next)';
    if (streamingHeads.length === 1) return `Message…  (Head ${streamingHeads[0] === 1 ? 2 : 1} is free — no need to wait)`;
    return 'Message…  (Enter to send — no need to wait for a reply)';
  }
  return 'Message…  (Enter to send, Shift+Enter for newline)';
}

/** Dictated text at the caret, after a blank when the text before does not end in white space. */
export function insertAtCaret(value: string, caret: number, text: string): { value: string; caret: number } {
  const before = value.slice(0, caret);
  const piece = before && !/\s$/.test(before) ? ` ${text}` : text;
  return { value: before + piece + value.slice(caret), caret: caret + piece.length };
}
