import { describe, expect, it } from 'vitest';
import { createFrameStore } from '../../store/frame-store';
import { quietFrameDeps } from '../../store/testing/quiet-deps';
import type { Conversation } from '../../storage/records';
import { DEFAULT_SETTINGS } from '../../storage/settings';
import { lostBeginningNote, recoverableReplies, recoveryScanDetail, restoredMessage } from './crash-recovery';
import { createRecoveryOffers } from './recovery-offers';

const chat = (id: string, contents: string[] = [], extra: Partial<Conversation> = {}): Conversation => ({
  id, title: `T ${id}`, mode: 'single', messages: contents.map((content, i) => ({ id: `${id}${i}`, role: 'assistant', content })), createdAt: 1, updatedAt: 1, ...extra,
});
const entry = (genId: string, convId: string, journalText: string, extra: Record<string, unknown> = {}) => ({ convId, genId, head: null, status: 'streaming', committed: false, journalChars: journalText.length, journalText, ...extra });
const snapshot = (...active: unknown[]) => ({ ts: 5_000, active });

describe('what a crashed run left to recover', () => {
  const long = `${'story '.repeat(60)}the very end`;
  it.each([
    ['an unfinished reply of an existing chat', entry('g', 'a', 'Half <think>hmm</think>a reply'), [chat('a')], 1],
    ['a committed one', entry('g', 'a', 'text', { committed: true }), [chat('a')], 0],
    ['a blank journal', entry('g', 'a', '  '), [chat('a')], 0],
    ['a deleted chat', entry('g', 'gone', 'text'), [chat('a')], 0],
    ['restored before (recoveredFrom)', entry('g', 'a', 'text'), [chat('a', [], { messages: [{ id: 'r', role: 'assistant', content: 'other', recoveredFrom: 'g' }] })], 0],
    ['stored as it streamed', entry('g', 'a', long), [chat('a', [long])], 0],
    ['a stored reply that ends with the same last 200 characters', entry('g', 'a', `<think>x</think>${long}`), [chat('a', [`  ${long.replace(/ /g, '\n')}`])], 0],
  ])('%s', (_n, e, chats, count) => {
    expect(recoverableReplies(snapshot(e), chats)).toHaveLength(count);
  });

  it('a journal cut by the snapshot limit carries the lost-beginning note', () => {
    const [r] = recoverableReplies(snapshot(entry('g', 'a', 'the rest', { journalChars: 250_008, head: 2, model: 'm' })), [chat('a')]);
    expect(r).toMatchObject({ truncated: true, chars: 250_008, head: 2, model: 'm', at: 5_000, convTitle: 'T a' });
    expect(r.text).toBe(`${lostBeginningNote(250_000)}\n\nthe rest`);
    expect(r.text).toContain('The first 250,000 characters');
  });

  it('Restore appends the reply with its thinking split off, marked as recovered from its run', () => {
    const [r] = recoverableReplies(snapshot(entry('g', 'a', '<think>why</think> Answer ')), [chat('a')]);
    expect(restoredMessage(r, 'new', 9)).toEqual({ id: 'new', role: 'assistant', content: 'Answer', reasoning: 'why', startedAt: 5_000, recovered: true, recoveredFrom: 'g' });
  });

  it.each([
    [{ ok: true as const, snapshot: snapshot(entry('g', 'a', 'x', { committed: true })) }, 'snapshot read · 1 active entry · nothing recoverable'],
    [{ ok: false as const, reason: 'unreadable', detail: 'Unexpected token' }, 'no snapshot · unreadable · Unexpected token'],
    [{ ok: false as const, reason: 'absent' }, 'no snapshot · absent'],
  ])('scan detail %#', (read, detail) => {
    expect(recoveryScanDetail(read)).toBe(detail);
  });
});

describe('recovery offers', () => {
  function setup(chats: Conversation[]) {
    const store = createFrameStore(quietFrameDeps({ storage: { loadSettings: async () => DEFAULT_SETTINGS }, warn: () => undefined }));
    let published = 0;
    const offers = createRecoveryOffers(store, () => void published++, () => 7);
    return { store, offers, chats, published: () => published };
  }

  it('offers stay in the snapshot before and after the scan until settled; Restore appends once, then the release is logged', async () => {
    const { store, offers, published } = setup([]);
    offers.hold({ ok: true, snapshot: snapshot(entry('g1', 'a', 'first'), entry('g2', 'b', 'second')) });
    expect(offers.pending().map((o) => o.genId)).toEqual(['g1', 'g2']);
    store.set({ conversations: [chat('a'), chat('b')] });
    offers.scan();
    expect(offers.list().map((o) => o.genId)).toEqual(['g1', 'g2']);
    await offers.restore(offers.list()[0]);
    await offers.restore({ ...recoverableReplies(snapshot(entry('g1', 'a', 'first')), [chat('a')])[0] });
    expect(store.state.conversations.find((c) => c.id === 'a')!.messages.map((m) => [m.content, m.recoveredFrom])).toEqual([['first', 'g1']]);
    expect(offers.pending().map((o) => o.genId)).toEqual(['g2']);
    expect(store.state.events.map((e) => e.type)).not.toContain('recovery_cleared');
    offers.discard(offers.list()[0]);
    expect(offers.pending()).toEqual([]);
    expect(published()).toBeGreaterThanOrEqual(2);
    expect(store.state.events.at(-1)).toMatchObject({ type: 'recovery_cleared', detail: 'all recovered replies accounted for; crash snapshot released' });
  });

  it('nothing to offer logs the scan', () => {
    const { store, offers } = setup([]);
    offers.hold({ ok: false, reason: 'absent' });
    offers.scan();
    expect(store.state.events.at(-1)).toMatchObject({ type: 'recovery_scan', detail: 'no snapshot · absent' });
  });
});
