// Getting detail back from what compaction folded away: searching the folded
// messages, quoting a span of them verbatim at the end of the chat, and
// leaving recap lines out of what is sent.

import { chatNumberLabel } from '../../storage/conversation';
import type { Conversation, Message } from '../../storage/records';

export const ALREADY_QUOTED = 'That span is already quoted further down this chat.';
export const NO_STABLE_IDS = "Those messages predate stable ids, so they can't be quoted safely.";
const PREVIEW = 160;
const HITS = 8;

const folded = (m: Message | undefined) => !!m?.compacted && !m.deleted;

export interface CompactedHit {
  index: number;
  msg: Message;
  score: number;
  preview: string;
}

/** Up to 8 folded messages holding the most of the query's words (longer than 2 characters), best first. */
export function searchCompacted(messages: readonly Message[], query: string): CompactedHit[] {
  const words = [...new Set(query.toLowerCase().split(/[^\p{L}\p{N}_'-]+/u).filter((w) => w.length > 2))];
  if (!words.length) return [];
  const hits: CompactedHit[] = [];
  messages.forEach((msg, index) => {
    if (!folded(msg)) return;
    const lower = msg.content.toLowerCase();
    const found = words.filter((w) => lower.includes(w));
    if (!found.length) return;
    const flat = msg.content.replace(/\s+/g, ' ').trim();
    const first = Math.min(...found.map((w) => flat.toLowerCase().indexOf(w)).filter((i) => i >= 0));
    const start = Math.max(0, Math.min((Number.isFinite(first) ? first : 0) - 53, flat.length - PREVIEW));
    const cut = flat.slice(start, start + PREVIEW);
    hits.push({ index, msg, score: found.length, preview: `${start > 0 ? '…' : ''}${cut}${start + PREVIEW < flat.length ? '…' : ''}` });
  });
  return hits.sort((a, b) => b.score - a.score || a.index - b.index).slice(0, HITS);
}

/** The hit widened over up to two neighbouring folded messages on each side. */
export function quotedSpan(messages: readonly Message[], index: number): { from: number; to: number } {
  let from = index;
  let to = index;
  while (from > index - 2 && folded(messages[from - 1])) from--;
  while (to < index + 2 && folded(messages[to + 1])) to++;
  return { from, to };
}

const spanKey = (messages: readonly Message[], from: number, to: number) => `span:${messages[from].id}..${messages[to].id}`;

export const isSpanQuoted = (messages: readonly Message[], from: number, to: number) =>
  !!messages[from].id && !!messages[to].id && messages.some((m) => !m.deleted && m.quotedSpan === spanKey(messages, from, to));

export function quoteText(chat: Conversation, from: number, to: number): string {
  const span = chat.messages.slice(from, to + 1);
  const number = chatNumberLabel(chat);
  const gens = [...new Set(span.map((m) => m.compactedGen).filter((g): g is number => g !== undefined))];
  const parts = [
    number ? `chat ${number}` : '',
    from === to ? `message ${from + 1}` : `messages ${from + 1}-${to + 1}`,
    gens.length === 1 ? `compaction pass ${gens[0]}` : gens.length > 1 ? `compaction passes ${gens.join(', ')}` : '',
  ].filter(Boolean);
  const body = span.map((m, i) => `[message ${from + i + 1} · ${m.role === 'user' ? 'You' : 'Assistant'}]\n${m.content.trim()}`).join('\n\n');
  return (
    `RECOVERED FROM EARLIER IN THIS CONVERSATION (${parts.join(', ')}), quoted verbatim.\n` +
    'This is original text that compaction folded into the summary; it is being repeated here because the summary lost detail that matters now. It appears out of order on purpose.\n\n' +
    body
  );
}

export const quotedSpanTokens = (chat: Conversation, from: number, to: number) => Math.ceil(quoteText(chat, from, to).length / 4);

/** The quote of the span around `index` as a user message to append, or the text saying why not. */
export function quoteCompactedSpan(chat: Conversation, index: number, id: string): { message: Message } | { error: string } {
  const { from, to } = quotedSpan(chat.messages, index);
  if (isSpanQuoted(chat.messages, from, to)) return { error: ALREADY_QUOTED };
  if (!chat.messages[from].id || !chat.messages[to].id) return { error: NO_STABLE_IDS };
  return { message: { id, role: 'user', content: quoteText(chat, from, to), quotedSpan: spanKey(chat.messages, from, to) } };
}

/** Adds or removes a recap line from what is sent (and from the next merge). */
export function toggleSummaryLine(chat: Conversation, line: number): Conversation {
  const excluded = chat.summaryExcluded ?? [];
  return { ...chat, summaryExcluded: excluded.includes(line) ? excluded.filter((i) => i !== line) : [...excluded, line].sort((a, b) => a - b) };
}
