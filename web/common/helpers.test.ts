import { describe, expect, it } from 'vitest';
import { downloadFileName, errorText, formatCost, readingMinutes, recoveredReplyLabel, assistantLabel } from './format';
import { relativeTime } from './time';
import { safeLinkHref } from './links';
import { newId } from './ids';
import { utf8Length } from './text-measure';

describe('formats', () => {
  it.each([
    [0, '$0'],
    [-1, '$0'],
    [0.00002, '<$0.0001'],
    [0.004, '$0.0040'],
    [0.5, '$0.50'],
    [12.345, '$12.35'],
  ])('cost %s', (usd, cost) => {
    expect(formatCost(usd)).toBe(cost);
  });

  it('names downloads and labels', () => {
    expect(downloadFileName('a/b: notes.txt', 'md')).toBe('a_b_ notes.md');
    expect(downloadFileName('', 'html')).toBe('document.html');
    expect(assistantLabel(2)).toBe('Assistant ②');
    expect(recoveredReplyLabel('', 1, '  one two  three ')).toBe('Untitled · head 1 — 3 words');
    expect(readingMinutes('')).toBe(1);
    expect(errorText(Object.assign(new Error('x'), { name: 'AbortError' }))).toBe('');
    expect(errorText(new Error('boom'))).toBe('boom');
  });
});

describe('relativeTime', () => {
  const at = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo, d, h, mi).getTime();
  it.each([
    [at(2026, 11, 15, 12, 1), at(2026, 11, 15, 13, 0), '59 min ago'],
    [at(2026, 11, 15, 11, 59), at(2026, 11, 15, 13, 0), '1 hr ago'],
    [at(2026, 11, 14, 23, 50), at(2026, 11, 15, 0, 10), '20 min ago'],
    [at(2026, 11, 14, 10, 0), at(2026, 11, 15, 9, 0), 'Yesterday'],
    [at(2026, 11, 15, 13, 0) + 5000, at(2026, 11, 15, 13, 0), 'Just now'],
  ])('%s seen at %s', (then, now, want) => {
    expect(relativeTime(then, now)).toBe(want);
  });
});

describe('safeLinkHref', () => {
  const base = 'lq://app/index.html';
  it.each([
    ['', undefined],
    ['#part', undefined],
    ['javascript:alert(1)', undefined],
    ['https://example.org/x', 'https://example.org/x'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    ['/other', undefined],
  ])('%s', (link, want) => {
    expect(safeLinkHref(link, base)).toBe(want);
  });
  it('returns none for a page of the same web origin', () => {
    expect(safeLinkHref('/demo', 'https://app.example/x')).toBeUndefined();
  });
});

describe('newId', () => {
  it('is lower-case base 36: random digits, then the time', () => {
    const before = Date.now();
    const id = newId();
    const after = Date.now();
    expect(id).toMatch(/^[0-9a-z]+$/);
    expect([before, after].map((t) => t.toString(36))).toContain(id.slice(-8));
  });
});

describe('utf8Length', () => {
  it.each([
    ['empty', ''],
    ['ASCII', 'plain text\n'],
    ['two-byte', 'données é ü'],
    ['three-byte', '＋ 日本語 ⤓'],
    ['a surrogate pair', 'a 🧠 b 👥'],
    ['a lone high surrogate', 'x\ud83dy'],
    ['a lone high surrogate at the end', 'x\ud83d'],
    ['a lone low surrogate', 'x\udc00y'],
    ['two high surrogates', '\ud83d\ud83d\udc65'],
  ])('%s: as many bytes as TextEncoder writes', (_n, text) => {
    expect(utf8Length(text)).toBe(new TextEncoder().encode(text).length);
  });
});
