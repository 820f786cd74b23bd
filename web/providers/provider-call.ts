// What both streaming clients share: one traced POST attempt, the 429
// back-off, the trace's ending, and reading the stream to its outcome.

import type { RequestBody } from './chat-request';
import { readEventStream } from './event-stream';
import { abortError, isAbortError } from './provider-errors';
import { failedBody, failure, postJson, type ProviderTarget } from './provider-requests';
import { RATE_LIMIT_RETRIES, isRateLimited, rateLimitDelayMs, waitMs } from './rate-limit';
import { createStreamReader, type StreamDialect, type StreamOutcome, type StreamActivity } from './stream-reader';
import type { WireRecorder, WireTrace } from './wire-trace';

export interface SentAttempt {
  response: Response;
  /** The body of a failed response, with the call's key masked. */
  errorText: string;
}

/** One POST; a failed response's body is read (and traced) before anything is resent. */
export async function postAttempt(t: ProviderTarget, body: RequestBody): Promise<SentAttempt> {
  const response = await postJson(t, body);
  return { response, errorText: response.ok ? '' : await failedBody(t, response) };
}

export interface BackedOff extends SentAttempt {
  retries: number;
  /** Retry-After of the last response waited on, else of the final one. */
  retryAfter: string | null;
}

/** Resends while the answer is 429, at most three times, waiting what Retry-After asks (capped) or 1 s, 2 s, 4 s. */
export async function backOffRateLimits(sent: SentAttempt, resend: () => Promise<SentAttempt>, signal?: AbortSignal): Promise<BackedOff> {
  let retries = 0;
  let waitedOn: string | null | undefined;
  while (isRateLimited(sent.response.status) && retries < RATE_LIMIT_RETRIES) {
    if (signal?.aborted) throw abortError();
    retries++;
    waitedOn = sent.response.headers.get('retry-after');
    await waitMs(rateLimitDelayMs(retries, waitedOn, Date.now()) ?? 0, signal);
    sent = await resend();
  }
  return { ...sent, retries, retryAfter: waitedOn !== undefined ? waitedOn : sent.response.headers.get('retry-after') };
}

/** Runs a call, ends its trace ("done", "abort" or "error: …") and hands the trace out last. */
export async function withTrace<T>(
  trace: WireRecorder | undefined,
  onWire: ((t: WireTrace) => void) | undefined,
  signal: AbortSignal | undefined,
  run: () => Promise<T>,
): Promise<T> {
  const endIfOpen = (state: string) => {
    if (trace && trace.trace().ended === undefined) trace.end(state);
  };
  try {
    const result = await run();
    endIfOpen('done');
    return result;
  } catch (e) {
    endIfOpen(signal?.aborted || isAbortError(e) ? 'abort' : `error: ${(e instanceof Error ? e.message : String(e)).slice(0, 300)}`);
    throw e;
  } finally {
    if (trace && onWire) {
      try {
        onWire(trace.trace());
      } catch {
        // the caller's trace handler never changes the call's outcome
      }
    }
  }
}

/** Reads a successful streamed response to its outcome. */
export async function readStream(
  t: ProviderTarget,
  response: Response,
  opts: { dialect: StreamDialect; revealThinking?: boolean; onDelta?: (p: string) => void; onActivity?: (a: StreamActivity) => void },
  noBodyText: string,
): Promise<StreamOutcome> {
  if (!response.body) throw failure(t, noBodyText);
  const reader = createStreamReader({
    dialect: opts.dialect,
    providerName: t.providerName,
    revealThinking: opts.revealThinking,
    onDelta: opts.onDelta,
    now: Date.now,
  });
  let read;
  try {
    read = await readEventStream(response.body, reader, { trace: t.trace, onActivity: opts.onActivity });
  } catch (e) {
    if (isAbortError(e) || !(e instanceof Error)) throw e;
    if (e instanceof TypeError) throw failure(t, `${t.providerName} dropped the connection mid-reply (${e.message}). Try again.`);
    throw failure(t, e.message); // an in-band error chunk, whose text came from the provider
  }
  return reader.finish(read.bytes, read.stalled);
}
