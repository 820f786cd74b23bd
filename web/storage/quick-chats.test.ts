import { describe, expect, it } from 'vitest';
import { planAutoArchive, QUICK_IDLE_MS, renumberChats, renumberQuickChats } from './quick-chats';
import type { Conversation } from './records';

const NOW = 10 * QUICK_IDLE_MS;
const q = (id: string, updatedAt: number, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: '',
  mode: 'single',
  quick: true,
  messages: [{ id: `${id}-m`, role: 'user', content: 'hi' }],
  createdAt: 0,
  updatedAt,
  ...extra,
});

describe('planAutoArchive', () => {
  it('archives what falls outside the latest ten and anything idle 24 hours, deletes empty ones, spares protected ones', () => {
    const eleven = Array.from({ length: 11 }, (_, i) => q(`q${i}`, NOW - 1000 * (i + 1)));
    const list = [
      ...eleven,
      q('empty', NOW, { messages: [] }),
      q('attached', NOW, { messages: [], attachments: [{ artId: 'a' }] }),
      q('idle', NOW - QUICK_IDLE_MS, {}),
      q('open', NOW - 2 * QUICK_IDLE_MS),
      q('archived', 0, { archived: true }),
    ];
    const plan = planAutoArchive(list, NOW, new Set(['open']));
    expect(plan.deleteIds).toEqual(['empty']);
    expect([...plan.archiveIds].sort()).toEqual(['idle', 'q10', 'q9']);
  });
});

describe('numbering at load', () => {
  it('numbers quick chats after the highest quickSeq, in creation order, ties by id', () => {
    const list = [q('b', 0, { createdAt: 5 }), q('a', 0, { createdAt: 5 }), q('c', 0, { createdAt: 1 }), q('n', 0, { quickSeq: 4 }), q('x', 0, { backendOf: 'y' })];
    expect(renumberQuickChats(list).map((c) => [c.id, c.quickSeq])).toEqual([['c', 5], ['a', 6], ['b', 7]]);
  });

  it('numbers other chats from the largest seq of chats that are neither quick nor carry quickSeq', () => {
    const plain = (id: string, extra: Partial<Conversation>) => ({ ...q(id, 0), quick: undefined, ...extra });
    const list = [plain('a', { createdAt: 2 }), plain('b', { seq: 3 }), plain('c', { quickSeq: 1, seq: 90 }), q('d', 0, { seq: 50 })];
    expect(renumberChats(list).map((c) => [c.id, c.seq])).toEqual([['a', 4]]);
  });
});
