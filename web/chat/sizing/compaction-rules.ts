// Which messages a compaction folds into the recap, the "/compact" command, and
// the request that asks for the recap.

import type { ChatMessage } from '../../providers/chat-request';
import type { Conversation, Message } from '../../storage/records';
import { trimRepetition } from '../generation/history-repetition';

export interface KeepCounts {
  ai: number;
  user: number;
}

export const NOTHING_TO_COMPACT = 'Nothing new to compact — the rest is pinned, recent, or already compacted.';
export const COMPACTION_FAILED = 'Compaction failed.';
export const RECAP_UNFINISHED = 'Compaction stopped: the recap stream ended before the model finished, so nothing was compacted.';
export const RECAP_CUT_OFF = 'Compaction stopped: the recap hit the model\'s output limit and is incomplete, so nothing was compacted.';
export const RECAP_REASONING_ONLY = 'Compaction stopped: the model only reasoned and wrote no recap, so nothing was compacted.';
export const COMPACT_TEMPERATURE = 0.3;

const counted = (m: Message) => !m.deleted && !m.ping && !m.compacted;

/** Indexes of the last `ai` assistant and last `user` user messages, among those still sent. */
export function keepProtected(messages: readonly Message[], keep: KeepCounts): Set<number> {
  const kept = new Set<number>();
  let ai = keep.ai;
  let user = keep.user;
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (!counted(m)) continue;
    if (m.role === 'assistant' && ai > 0) {
      kept.add(i);
      ai--;
    } else if (m.role === 'user' && user > 0) {
      kept.add(i);
      user--;
    }
  }
  return kept;
}

/** Indexes of the messages a compaction would fold: not kept, compacted, pinned, deleted or a ping. */
export function compactableIndexes(messages: readonly Message[], keep: KeepCounts): number[] {
  const kept = keepProtected(messages, keep);
  return messages.flatMap((m, i) => (!kept.has(i) && counted(m) && !m.pinned ? [i] : []));
}

/** The recap with its excluded lines left out. */
export function sentSummary(chat: Pick<Conversation, 'summary' | 'summaryExcluded'>): string {
  const excluded = new Set(chat.summaryExcluded ?? []);
  return (chat.summary ?? '')
    .split('\n')
    .filter((_line, i) => !excluded.has(i))
    .join('\n')
    .trim();
}

export interface CompactRequestInput {
  turns: readonly Message[];
  summary: string;
  focus?: string;
  clean?: boolean;
}

const CLEAN_NOTE =
  'CLEAN COMPACT. Some earlier replies got stuck repeating one phrase; those runs were cut down and marked "[… the same phrase repeated N more times — trimmed before sending …]". Treat them as noise: never reproduce, quote or describe the repetition. Keep MORE detail than a usual recap — roughly twice as long — preferring specifics (names, exact established facts, character details, wordings the user chose) over brevity.';

/** The system prompt and the one user message of a compaction. */
export function compactMessages({ turns, summary, focus, clean }: CompactRequestInput): ChatMessage[] {
  const trimmed = (text: string) => (clean ? trimRepetition(text).text : text);
  const recap = trimmed(summary);
  const lines = [
    'You compress part of a conversation into a compact recap so it can continue with far less context.',
    'Preserve everything that matters going forward: names, facts, decisions, the state of any story/characters, established preferences, and unresolved threads. Drop pleasantries and redundancy. Use tight headings or bullets. Be thorough but dense.',
  ];
  if (clean) lines.push(CLEAN_NOTE);
  if (recap) lines.push('Merge these turns into the existing summary below into ONE updated recap.');
  if (focus) lines.push(`Pay special attention to: ${focus}`);
  if (recap) lines.push('', `Existing summary:\n${recap}`);
  const text = turns
    .map((m) => `${m.role.toUpperCase()}: ${m.role === 'assistant' ? trimmed(m.content) : m.content}${m.attachmentsText ?? ''}`)
    .join('\n\n');
  return [
    { role: 'system', content: lines.join('\n') },
    { role: 'user', content: `Turns to compact:\n\n${text}` },
  ];
}

/** The chat with the recap in place and exactly the given messages folded, skipping any pinned, deleted or folded meanwhile. */
export function foldedChat(chat: Conversation, ids: ReadonlySet<string>, recap: string, at: number): Conversation {
  const gen = (chat.compactGen ?? 0) + 1;
  let removed = 0;
  const messages = chat.messages.map((m) => {
    if (!m.id || !ids.has(m.id) || !counted(m) || m.pinned) return m;
    removed++;
    return { ...m, compacted: true as const, compactedGen: gen };
  });
  return { ...chat, messages, summary: recap, summaryExcluded: [], compactedCount: removed, compactGen: gen, compactedAt: at };
}

export interface CompactCommand {
  clean: boolean;
  keep?: KeepCounts;
  focus: string;
}

const COMPACT = /^\/compact(?![\w-])\s*/i;
const KEEP = /\bkeep\s+(\d+)(?:\s*[/,]\s*(\d+))?\b/i;

/** "/compact [clean] [keep N | keep N/M | keep N,M] [focus]"; none when the text is not that command. */
export function parseCompactCommand(text: string): CompactCommand | undefined {
  const head = COMPACT.exec(text.trim());
  if (!head) return undefined;
  let rest = text.trim().slice(head[0].length);
  const clean = /^clean(?![\w-])/i.test(rest);
  if (clean) rest = rest.slice(5);
  const keep = KEEP.exec(rest);
  if (keep) rest = rest.slice(0, keep.index) + rest.slice(keep.index + keep[0].length);
  const ai = keep ? Number(keep[1]) : undefined;
  return {
    clean,
    ...(ai !== undefined ? { keep: { ai, user: keep![2] !== undefined ? Number(keep![2]) : ai } } : {}),
    focus: rest.replace(/\s+/g, ' ').trim(),
  };
}
