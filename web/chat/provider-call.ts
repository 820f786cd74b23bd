// What both provider clients share: one traced POST attempt, the trace's
// ending, and the end-of-stream step.

import type { RequestBody } from './chat-request';
import { readEventStream } from './event-stream';
import { ProviderError, isAbortError, redactKey, unreachableText } from './provider-errors';
import { createStreamReader, type StreamDialect, type StreamOutcome, type StreamActivity } from './stream-reader';
import type { FetchLike } from './transport';
import type { WireRecorder, WireTrace } from './wire-trace';

export interface CallContext {
  doFetch: FetchLike;
  url: string;
  headers: Record<string, string>;
  key: string;
  providerName: string;
  /** Venice failures carry an HTTP status (0 on the client side). */
  withStatus: boolean;
  signal?: AbortSignal;
  trace?: WireRecorder;
}

export interface SentAttempt {
  response: Response;
  /** The body of a failed response, with the call's key masked. */
  errorText: string;
}

export function failure(ctx: Pick<CallContext, 'withStatus' | 'key'>, message: string, status = 0): Error {
  const text = redactKey(message, ctx.key);
  return ctx.withStatus ? new ProviderError(text, status) : new Error(text);
}

/** A fetch that failed before any answer: cancellation passes unchanged, anything else names the provider. */
function unreachable(ctx: CallContext, e: unknown): unknown {
  return isAbortError(e) ? e : failure(ctx, unreachableText(ctx.providerName, e));
}

export async function postAttempt(ctx: CallContext, body: RequestBody | string): Promise<SentAttempt> {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  ctx.trace?.send(ctx.url, { headers: ctx.headers, body: text });
  let response: Response;
  try {
    response = await ctx.doFetch(ctx.url, { method: 'POST', headers: ctx.headers, body: text, signal: ctx.signal });
  } catch (e) {
    throw unreachable(ctx, e);
  }
  ctx.trace?.headers(response.status, response.headers);
  let errorText = '';
  if (!response.ok) {
    errorText = redactKey(await response.text().catch(() => ''), ctx.key);
    ctx.trace?.errorBody(errorText);
  }
  return { response, errorText };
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
  ctx: CallContext,
  response: Response,
  opts: { dialect: StreamDialect; revealThinking?: boolean; onDelta?: (p: string) => void; onActivity?: (a: StreamActivity) => void },
  noBodyText: string,
): Promise<StreamOutcome> {
  if (!response.body) throw failure(ctx, noBodyText);
  const reader = createStreamReader({
    dialect: opts.dialect,
    providerName: ctx.providerName,
    revealThinking: opts.revealThinking,
    onDelta: opts.onDelta,
    now: Date.now,
  });
  let read;
  try {
    read = await readEventStream(response.body, reader, { trace: ctx.trace, onActivity: opts.onActivity });
  } catch (e) {
    if (isAbortError(e) || !(e instanceof Error)) throw e;
    if (e instanceof TypeError) throw failure(ctx, `${ctx.providerName} dropped the connection mid-reply (${e.message}). Try again.`);
    throw failure(ctx, e.message); // an in-band error chunk, whose text came from the provider
  }
  return reader.finish(read.bytes, read.stalled);
}
