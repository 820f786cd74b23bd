import { describe, expect, it } from 'vitest';
import { parseRetryAfter, rateLimitDelayMs, rateLimitMessage } from './rate-limit';

const NOW = Date.UTC(2026, 11, 15, 8, 0, 0);

describe('Retry-After', () => {
  it.each([
    ['120', 120_000],
    [' 5 ', 5_000],
    ['0', 0],
    ['Tue, 15 Dec 2026 08:00:30 GMT', 30_000],
    ['Tuesday, 15-Dec-26 08:01:00 GMT', 60_000],
    ['Tue Dec 15 08:00:45 2026', 45_000],
    ['Tue Dec  1 08:00:00 2026', 0], // in the past: no wait
    ['Mon, 14 Dec 2026 08:00:00 GMT', 0],
    // Neither whole seconds nor an HTTP date: unreadable, whatever a lenient date parser makes of it.
    ['1.5', undefined],
    ['0.5', undefined],
    ['-1', undefined],
    ['+5', undefined],
    ['1,5', undefined],
    ['2026-12-15T08:00:30Z', undefined],
    ['Tue, 15 Dec 2026 08:00:30', undefined],
    ['soon', undefined],
    ['', undefined],
    [null, undefined],
  ])('%j asks for %j ms', (header, ms) => {
    expect(parseRetryAfter(header, NOW)).toBe(ms);
  });

  it.each([
    [1, '1.5', 1000],
    [2, '1.5', 2000],
    [3, 'soon', 4000],
    [3, null, 4000],
    [1, '3', 3000],
    [2, '120', 20_000],
    [1, 'Tue, 15 Dec 2026 09:00:00 GMT', 20_000],
    [4, '1', undefined],
    [0, '1', undefined],
  ])('retry %i with %j waits %j ms', (retry, header, ms) => {
    expect(rateLimitDelayMs(retry, header, NOW)).toBe(ms);
  });

  it.each([
    [3, '120', 'OpenRouter is rate limiting this key (429). Already retried 3 times over about 7s and it is still refusing. It asks for 120s — wait that long before sending again.'],
    [1, '20', 'OpenRouter is rate limiting this key (429). Already retried 1 time over about 7s and it is still refusing. Give it a minute, or switch to another model while it clears.'],
    [0, '20.5', 'OpenRouter is rate limiting this key (429). Give it a minute, or switch to another model while it clears.'],
    [0, 'Tue, 15 Dec 2026 08:00:21 GMT', 'OpenRouter is rate limiting this key (429). It asks for 21s — wait that long before sending again.'],
  ])('after %i retries with %j', (retries, header, text) => {
    expect(rateLimitMessage('OpenRouter', retries, header, NOW)).toBe(text);
  });
});
