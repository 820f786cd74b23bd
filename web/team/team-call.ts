// The one model call every team run makes, and the timers and stops around it.
// The call is injected, so the runners run against any provider (or none).

import type { ChatStreamRequest } from '../providers/chat-request';
import { EmptyReplyError } from '../providers/provider-errors';
import type { StreamStats } from '../providers/stream-reader';
import type { Price } from './reservation';

export interface TeamCallArgs {
  model: string;
  system: string;
  user: string;
  maxTokens: number;
  signal: AbortSignal;
  /** Sent as `orMaxPrice`. */
  price?: Price;
  hostPin?: string;
  hostPinSoft?: boolean;
  /** Overrides the swarm's "low" (Call In uses the chat's level). */
  thinkingLevel?: ChatStreamRequest['thinkingLevel'];
  onStats?: (stats: StreamStats) => void;
  onDelta?: (piece: string) => void;
}

export type TeamCall = (args: TeamCallArgs) => Promise<string>;

export interface Clock {
  now(): number;
  /** Runs fn after ms; the returned function cancels it. */
  after(ms: number, fn: () => void): () => void;
}

export const realClock: Clock = {
  now: () => Date.now(),
  after: (ms, fn) => {
    const t = setTimeout(fn, ms);
    return () => clearTimeout(t);
  },
};

type StreamCall = (request: ChatStreamRequest) => Promise<string>;

/**
 * `call` over the main window's `streamChatCompletion`: no retries, low thinking,
 * the run's pin and price ceiling. An empty reply is an empty answer, which each
 * run names in its own words.
 */
export function teamCallOver(stream: StreamCall): TeamCall {
  return (a) =>
    stream({
      model: a.model,
      apiKey: '',
      messages: [{ role: 'system', content: a.system }, { role: 'user', content: a.user }],
      maxTokens: a.maxTokens,
      thinkingLevel: a.thinkingLevel ?? 'low',
      noRetry: true,
      signal: a.signal,
      ...(a.price ? { orMaxPrice: { ...a.price } } : {}),
      ...(a.hostPin ? { orProviderPin: a.hostPin, orProviderPinSoft: a.hostPinSoft === true } : {}),
      onStats: a.onStats,
      onDelta: a.onDelta,
    }).catch((e: unknown) => {
      if (e instanceof EmptyReplyError) return '';
      throw e;
    });
}

export class AbortedError extends Error {
  constructor() {
    super('Aborted');
    this.name = 'AbortError';
  }
}

/** One call's own stop: the run's stop, or its timer. `timedOut` tells them apart. */
export function callStop(run: AbortSignal, ms: number, clock: Clock) {
  const own = new AbortController();
  let timedOut = false;
  const onRun = () => own.abort();
  if (run.aborted) own.abort();
  else run.addEventListener('abort', onRun, { once: true });
  const cancel = clock.after(ms, () => {
    timedOut = true;
    own.abort();
  });
  return {
    signal: own.signal,
    timedOut: () => timedOut,
    done() {
      cancel();
      run.removeEventListener('abort', onRun);
    },
  };
}

/** The call raced against its stop, so a provider that ignores the abort cannot hold the run. */
export function raceStop<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(new AbortedError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new AbortedError());
    signal.addEventListener('abort', onAbort, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
  });
}

export const errorMessage = (e: unknown) => (e instanceof Error ? e.message : String(e));
