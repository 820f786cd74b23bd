// 429 back-off: up to three resends, waiting what Retry-After asks (capped) or 1 s, 2 s, 4 s.

import { abortError } from './provider-errors';

export const RATE_LIMIT_RETRIES = 3;
export const RATE_LIMIT_MAX_DELAY_MS = 20_000;

export function isRateLimited(status: number): boolean {
  return status === 429;
}

/** Milliseconds a Retry-After value asks for: whole seconds, or an HTTP date. */
export function parseRetryAfter(value: string | null | undefined, now: number): number | undefined {
  const text = value?.trim();
  if (!text) return undefined;
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  const at = Date.parse(text);
  return Number.isNaN(at) ? undefined : Math.max(0, at - now);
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
