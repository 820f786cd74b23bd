// Rules of the wait screen after a sign-up: the hand-over token, the status
// polling schedule, the web-mail inbox links and the check's pacing.

export const FIRST_POLL_MS = 5_000;
export const MAX_POLL_MS = 30_000;
export const POLL_FOR_MS = 30 * 60_000;
export const CHECK_SPACING_MS = 5_000;
export const RESEND_COOL_DOWN_S = 60;
export const STATUS_TIMEOUT_MS = 15_000;

/** The wait before the next poll: 5 s after a success, doubled up to 30 s after a failure. */
export function nextPollDelay(previous: number, succeeded: boolean): number {
  return succeeded ? FIRST_POLL_MS : Math.min(MAX_POLL_MS, previous * 2);
}

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

/** 32 random bytes as 64 lower-case hex digits, and the SHA-256 of that text in the same form. */
export async function createHandoff(): Promise<{ token: string; hash: string }> {
  const token = hex(crypto.getRandomValues(new Uint8Array(32)));
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(token));
  return { token, hash: hex(new Uint8Array(digest)) };
}

const INBOXES: Record<string, string> = {
  'gmail.com': 'https://mail.google.com/mail/u/0/#inbox',
  'googlemail.com': 'https://mail.google.com/mail/u/0/#inbox',
  'outlook.com': 'https://outlook.live.com/mail/0/inbox',
  'hotmail.com': 'https://outlook.live.com/mail/0/inbox',
  'live.com': 'https://outlook.live.com/mail/0/inbox',
  'yahoo.com': 'https://mail.yahoo.com/d/folders/1',
};

/** The web-mail inbox of the address's domain, or null for other domains. */
export function inboxLinkFor(email: string): string | null {
  const domain = email.trim().toLowerCase().split('@')[1] ?? '';
  return INBOXES[domain] ?? null;
}

export interface PollerDeps {
  /** One status poll: true when the address is confirmed; a throw or false counts as not ready, a throw as a failure. */
  poll(): Promise<boolean>;
  /** The address is confirmed: true when the check ran (polling ends), false to poll on. */
  ready(): boolean;
  now?: () => number;
}

/**
 * Polls from 5 s after the start; stops after 30 minutes, on a ready answer,
 * or when stopped.
 */
export function startConfirmationPoller(deps: PollerDeps): () => void {
  const now = deps.now ?? Date.now;
  const until = now() + POLL_FOR_MS;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;

  const schedule = (delay: number) => {
    if (stopped || now() + delay > until) return;
    timer = setTimeout(() => void run(delay), delay);
  };

  async function run(delay: number): Promise<void> {
    let ok = true;
    try {
      if ((await deps.poll()) && !stopped && deps.ready()) return;
    } catch {
      ok = false;
    }
    schedule(nextPollDelay(delay, ok));
  }

  schedule(FIRST_POLL_MS);
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
