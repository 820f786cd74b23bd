// 429 rules: up to three resends, waiting what Retry-After asks (capped) or 1 s, 2 s, 4 s.

import { abortError } from './provider-errors';

export const RATE_LIMIT_RETRIES = 3;
export const RATE_LIMIT_MAX_DELAY_MS = 20_000;

export function isRateLimited(status: number): boolean {
  return status === 429;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const MONTH = `(?<month>${MONTHS.join('|')})`;
const TIME = '(?<h>\\d{2}):(?<m>\\d{2}):(?<s>\\d{2})';
const DAY = '(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)';
// The three HTTP-date forms: "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994".
const HTTP_DATES = [
  new RegExp(`^${DAY}, (?<day>\\d{2}) ${MONTH} (?<year>\\d{4}) ${TIME} GMT$`),
  new RegExp(`^(?:Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day, (?<day>\\d{2})-${MONTH}-(?<year>\\d{2}) ${TIME} GMT$`),
  new RegExp(`^${DAY} ${MONTH} (?<day> \\d|\\d{2}) ${TIME} (?<year>\\d{4})$`),
];

/** Milliseconds since the epoch of an HTTP date; nothing for any other text. */
export function parseHttpDate(text: string, now: number): number | undefined {
  const g = HTTP_DATES.map((re) => re.exec(text)?.groups).find(Boolean);
  if (!g) return undefined;
  let year = Number(g.year);
  if (g.year.length === 2) {
    // A two-digit year more than 50 years ahead means the past century.
    year += 2000;
    while (year > new Date(now).getUTCFullYear() + 50) year -= 100;
  }
  const [day, h, m, s] = [Number(g.day), Number(g.h), Number(g.m), Number(g.s)];
  if (day < 1 || day > 31 || h > 23 || m > 59 || s > 60) return undefined;
  return Date.UTC(year, MONTHS.indexOf(g.month), day, h, m, s);
}

/** Milliseconds a Retry-After value asks for: whole seconds, or an HTTP date; anything else is unreadable. */
export function parseRetryAfter(value: string | null | undefined, now: number): number | undefined {
  const text = value?.trim();
  if (!text) return undefined;
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  const at = parseHttpDate(text, now);
  return at === undefined ? undefined : Math.max(0, at - now);
}

export function rateLimitDelayMs(retry: number, header: string | null | undefined, now: number): number | undefined {
  if (retry < 1 || retry > RATE_LIMIT_RETRIES) return undefined;
  const asked = parseRetryAfter(header, now) ?? 1000 * 2 ** (retry - 1);
  return Math.min(RATE_LIMIT_MAX_DELAY_MS, asked);
}

export function rateLimitMessage(name: string, retries: number, header: string | null | undefined, now: number): string {
  const head =
    retries > 0
      ? `${name} is rate limiting this key (429). Already retried ${retries} time${retries === 1 ? '' : 's'} over about 7s and it is still refusing.`
      : `${name} is rate limiting this key (429).`;
  const asked = parseRetryAfter(header, now);
  const tail =
    asked !== undefined && asked > RATE_LIMIT_MAX_DELAY_MS
      ? ` It asks for ${Math.ceil(asked / 1000)}s — wait that long before sending again.`
      : ' Give it a minute, or switch to another model while it clears.';
  return head + tail;
}

/** Waits, ending at once with an abort error when the signal is cancelled. */
export function waitMs(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortError());
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}
