// Which replies of a two-head chat overlapped in time, and which pair the
// transcript draws side by side. Pure: messages and generations in, ids out.

import type { Generation } from '../../store/frame-store';
import type { Message } from '../../storage/records';

/** One side of a pair: its anchor and either the finished reply or the live generation. */
export type DualColumn = { anchor: Message; head: number } & ({ message: Message; generation?: undefined } | { generation: Generation; message?: undefined });

export interface DualLayout {
  /** Ids of finished replies that overlapped a reply of the other head. */
  parallel: ReadonlySet<string>;
  /** How many overlapping pairs the chat holds, shown or not. */
  pairs: number;
  /** The pair drawn as columns: the id of the message it is drawn under and its columns ordered by head. */
  shown?: { anchorId: string; columns: [DualColumn, DualColumn] };
}

interface Span {
  start: number;
  end: number;
  head: number;
  anchorId: string;
  message?: Message;
  generation?: Generation;
}

function spansOf(messages: readonly Message[], generations: readonly Generation[]): Span[] {
  const spans: Span[] = [];
  messages.forEach((m, i) => {
    const anchorId = messages[i - 1]?.id;
    if (i === 0 || m.role !== 'assistant' || !m.head || m.startedAt === undefined || m.genMs === undefined || !anchorId) return;
    spans.push({ start: m.startedAt, end: m.startedAt + m.genMs, head: m.head, anchorId, message: m });
  });
  for (const g of generations) {
    if (g.status === 'streaming' && g.startedAt !== undefined && g.anchorId) spans.push({ start: g.startedAt, end: Infinity, head: g.head ?? 0, anchorId: g.anchorId, generation: g });
  }
  return spans.sort((a, b) => a.start - b.start);
}

const pairs = (a: Span, b: Span) => a.head !== b.head && a.anchorId !== b.anchorId && a.start < b.end && b.start < a.end;

export function dualLayout(chat: { mode?: string; zaruRoruOn?: boolean; messages: readonly Message[] }, generations: readonly Generation[], long: boolean): DualLayout {
  if (chat.mode !== 'dual') return { parallel: new Set(), pairs: 0 };
  const spans = spansOf(chat.messages, generations);
  const found: [Span, Span][] = [];
  for (let i = 0; i + 1 < spans.length; i++) {
    if (!pairs(spans[i], spans[i + 1])) continue;
    found.push([spans[i], spans[i + 1]]);
    i++;
  }
  const parallel = new Set(found.flatMap((p) => p.flatMap((s) => (s.message?.id ? [s.message.id] : []))));
  const last = found.at(-1);
  if (!last || long || chat.zaruRoruOn === false) return { parallel, pairs: found.length };
  const index = new Map(chat.messages.map((m, i) => [m, i]));
  const byId = new Map(chat.messages.filter((m) => m.id).map((m) => [m.id, m]));
  const position = (s: Span) => index.get(s.message ?? byId.get(s.anchorId)!) ?? -1;
  const later = Math.max(...last.map(position));
  if (chat.messages.some((m, i) => i > later && m.role === 'assistant')) return { parallel, pairs: found.length };
  const columns = last
    .map((s) => ({ anchor: byId.get(s.anchorId), head: s.head, ...(s.message ? { message: s.message } : { generation: s.generation! }) }))
    .sort((a, b) => (a.head || 3) - (b.head || 3));
  if (columns.some((c) => !c.anchor)) return { parallel, pairs: found.length };
  return { parallel, pairs: found.length, shown: { anchorId: last[0].anchorId, columns: columns as [DualColumn, DualColumn] } };
}

/** Ids of the messages and generations the shown pair draws itself. */
export function drawnByPair(shown: DualLayout['shown']): Set<string> {
  if (!shown) return new Set();
  return new Set(shown.columns.flatMap((c) => [c.anchor.id, c.message?.id ?? c.generation!.id]));
}
