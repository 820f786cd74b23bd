import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COLD_LOG_KEY, TRACE_SAVE_DELAY_MS, createCacheNotes, createTraceBook } from './cache-records';

function memory(entries: Record<string, string> = {}): Storage {
  const data = new Map(Object.entries(entries));
  return {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
    clear: () => data.clear(),
    key: () => null,
    get length() {
      return data.size;
    },
  };
}

describe('request traces', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps the last 80 per chat and writes the whole map once, 400 ms after the last change', async () => {
    const saves: unknown[] = [];
    const book = createTraceBook({ load: async () => ({ old: [{ id: 'o' }] }), save: async (m) => void saves.push(m), logEvent: () => undefined });
    await book.load();
    for (let i = 0; i < 85; i++) book.appendCacheTrace('c', { id: `t${i}` });
    book.updateCacheTrace('c', 't84', { cachedTokens: 5 });
    vi.advanceTimersByTime(TRACE_SAVE_DELAY_MS - 1);
    expect(saves).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(saves).toHaveLength(1);
    expect(book.traces('c')).toHaveLength(80);
    expect(book.traces('c')[0].id).toBe('t5');
    expect(book.traces('c')[79]).toEqual({ id: 't84', cachedTokens: 5 });
    expect(book.traces('old')).toEqual([{ id: 'o' }]);
  });

  it.each([
    [new Error('disk full'), 'disk full'],
    ['weird', 'could not persist cache traces'],
  ])('a failed write is logged (%s)', async (failure, detail) => {
    const events: string[] = [];
    const book = createTraceBook({ load: async () => { throw new Error('x'); }, save: () => Promise.reject(failure), logEvent: (t, d) => void events.push(`${t}: ${d}`) });
    await book.load();
    book.appendCacheTrace('c', { id: 't' });
    await vi.advanceTimersByTimeAsync(TRACE_SAVE_DELAY_MS);
    expect(events).toEqual([`cache_trace_write_failed: ${detail}`]);
  });
});

describe('cache notes in the browser store', () => {
  it('an unreadable cold log starts empty; the log keeps the last 300 and the warnings the last 200', () => {
    const store = memory({ [COLD_LOG_KEY]: '{broken' });
    const notes = createCacheNotes(store);
    expect(notes.coldLog()).toEqual([]);
    for (let i = 0; i < 305; i++) notes.addColdEntry({ ts: i, kind: 'k', detail: '', chatId: 'c', chatTitle: 't' });
    for (let i = 0; i < 205; i++) notes.dismissWarning(`m${i}`);
    const again = createCacheNotes(store);
    expect([again.coldLog().length, again.coldLog()[0].ts]).toEqual([300, 5]);
    expect([again.dismissed().length, again.dismissed()[0]]).toEqual([200, 'm5']);
  });
});
