// Replies that were still streaming when the window last closed: read from
// the live snapshot it left, offered until the user restores or discards each.

import { formatCount } from '../../common/format';
import type { Conversation, Message } from '../../storage/records';
import { splitThinking } from '../../common/text-tags';

export interface RecoverableReply {
  convId: string;
  convTitle?: string;
  genId: string;
  head: 1 | 2 | null;
  model?: string;
  /** The journal text kept in the snapshot, with the lost-beginning note when its start was cut. */
  text: string;
  chars: number;
  truncated: boolean;
  at?: number;
}

const TAIL = 200;
const THINK_BLOCK = /<think>[\s\S]*?(<\/think>|$)/g;
const normalised = (text: string) => text.replace(THINK_BLOCK, '').replace(/\s+/g, ' ').trim();

export const lostBeginningNote = (lost: number) =>
  `*[Recovered after the app closed mid-reply. The first ${formatCount(lost)} characters were past the crash log's limit and are lost; what follows is the rest.]*`;

/** Whether the chat already holds this reply: restored before, or stored by the normal path. */
export function alreadyInChat(chat: Conversation, genId: string, text: string): boolean {
  const wanted = normalised(text);
  const tail = wanted.slice(-TAIL);
  return chat.messages.some((m) => {
    if (m.recoveredFrom === genId || m.content === text) return true;
    const have = normalised(m.content);
    return have === wanted || (tail !== '' && have.endsWith(tail));
  });
}

interface SnapshotEntry {
  convId?: unknown;
  genId?: unknown;
  head?: unknown;
  model?: unknown;
  committed?: unknown;
  journalText?: unknown;
  journalChars?: unknown;
  convTitle?: unknown;
}

/** The snapshot's active replies that were never stored and whose chat still exists and lacks them; without chats, every unstored one. */
export function recoverableReplies(snapshot: unknown, chats?: readonly Conversation[]): RecoverableReply[] {
  const s = snapshot as { active?: unknown; ts?: unknown } | null;
  if (!s || !Array.isArray(s.active)) return [];
  const at = typeof s.ts === 'number' ? s.ts : undefined;
  const out: RecoverableReply[] = [];
  for (const raw of s.active as SnapshotEntry[]) {
    if (!raw || typeof raw.convId !== 'string' || typeof raw.genId !== 'string' || raw.committed === true) continue;
    const journal = typeof raw.journalText === 'string' ? raw.journalText : '';
    if (!journal.trim()) continue;
    const chat = chats?.find((c) => c.id === raw.convId);
    if (chats && !chat) continue;
    const chars = typeof raw.journalChars === 'number' ? raw.journalChars : journal.length;
    const truncated = chars > journal.length;
    const text = truncated ? `${lostBeginningNote(chars - journal.length)}\n\n${journal}` : journal;
    if (chat && (alreadyInChat(chat, raw.genId, text) || alreadyInChat(chat, raw.genId, journal))) continue;
    const title = chat?.title ?? (typeof raw.convTitle === 'string' ? raw.convTitle : undefined);
    out.push({
      convId: raw.convId,
      ...(title !== undefined ? { convTitle: title } : {}),
      genId: raw.genId,
      head: raw.head === 1 || raw.head === 2 ? raw.head : null,
      ...(typeof raw.model === 'string' ? { model: raw.model } : {}),
      text,
      chars,
      truncated,
      ...(at !== undefined ? { at } : {}),
    });
  }
  return out;
}

/** The assistant message Restore appends. */
export function restoredMessage(entry: RecoverableReply, id: string, now: number): Message {
  const { content, reasoning } = splitThinking(entry.text);
  return {
    id,
    role: 'assistant',
    content: content.trim() || entry.text,
    ...(reasoning ? { reasoning } : {}),
    startedAt: entry.at ?? now,
    ...(entry.head ? { head: entry.head } : {}),
    ...(entry.model ? { model: entry.model } : {}),
    recovered: true,
    recoveredFrom: entry.genId,
  };
}

/** "snapshot read · n active entr(y|ies) · nothing recoverable", or why there was no snapshot. */
export function recoveryScanDetail(read: { ok: true; snapshot: unknown } | { ok: false; reason: string; detail?: string }): string {
  if (!read.ok) return `no snapshot · ${read.reason}${read.detail ? ` · ${read.detail}` : ''}`;
  const active = (read.snapshot as { active?: unknown } | null)?.active;
  const n = Array.isArray(active) ? active.length : 0;
  return `snapshot read · ${n} active ${n === 1 ? 'entry' : 'entries'} · nothing recoverable`;
}
