// The figures of the writing chips and the context meter.

import type { Generation } from '../../store/frame-store';

export interface WritingChip {
  id: string;
  text: string;
  title: string;
}

const HEAD_MARK = { 1: '①', 2: '②' } as const;
const HEAD_NAME = { 1: 'Assistant ①', 2: 'Assistant ②' } as const;

/** One chip per streaming reply, then the queued count; pings are not counted. */
export function writingChips(generations: readonly Generation[], dual: boolean, now: number): { chips: WritingChip[]; queued: number } {
  const replies = generations.filter((g) => !g.ping);
  const chips = replies
    .filter((g) => g.status === 'streaming')
    .map((g) => {
      const seconds = Math.max(0, Math.floor((now - (g.startedAt ?? now)) / 1000));
      const mark = dual && g.head ? HEAD_MARK[g.head] : '';
      const who = g.head ? HEAD_NAME[g.head] : 'A worker without a head';
      return {
        id: g.id,
        text: `···${mark} writing ${seconds}s`,
        title: `${who} is generating. Its reply lands in the transcript when it finishes — you can keep typing in the meantime.`,
      };
    });
  return { chips, queued: replies.filter((g) => g.status === 'queued').length };
}

/** "hot" from the warning threshold, "warm" from half of it. */
export function meterClass(pct: number, warnPct: number): 'hot' | 'warm' | '' {
  if (pct >= warnPct) return 'hot';
  if (pct >= warnPct / 2) return 'warm';
  return '';
}
