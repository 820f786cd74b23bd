// One keyed request to a provider and the one way its failures become errors:
// the streaming clients and the single calls (search, images, embeddings,
// speech) all send through here, so every error text has the key masked.

import { ProviderError, isAbortError, redactKey, unreachableText } from './provider-errors';
import { keyedFetch } from './transport';
import type { WireRecorder } from './wire-trace';

export interface ProviderTarget {
  url: string;
  key: string;
  /** Names the provider in the texts of requests that got no answer. */
  providerName: string;
  /** Venice-style failures: a `ProviderError` with the HTTP status (0 on the client side). */
  withStatus: boolean;
  /** Headers besides the bearer key (and the JSON content type of a POST). */
  headers?: Record<string, string>;
  signal?: AbortSignal;
  trace?: WireRecorder;
}

/** An error with the call's key masked, of the kind the target's callers expect. */
export function failure(t: Pick<ProviderTarget, 'withStatus' | 'key'>, message: string, status = 0): Error {
  const text = redactKey(message, t.key);
  return t.withStatus ? new ProviderError(text, status) : new Error(text);
}

/** Sends one request; cancellation passes unchanged, no answer at all names the provider. */
export async function sendRequest(t: ProviderTarget, init: { method?: string; body?: BodyInit; headers?: Record<string, string> } = {}): Promise<Response> {
  const headers = { ...init.headers, Authorization: `Bearer ${t.key}`, ...t.headers };
  const doFetch = await keyedFetch();
  t.trace?.send(t.url, { headers, body: init.body });
  let response: Response;
  try {
    response = await doFetch(t.url, { method: init.method ?? 'GET', headers, body: init.body, signal: t.signal });
  } catch (e) {
    throw isAbortError(e) ? e : failure(t, unreachableText(t.providerName));
  }
  t.trace?.headers(response.status, response.headers);
  return response;
}

export function postJson(t: ProviderTarget, body: unknown): Promise<Response> {
  return sendRequest(t, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
}

/** The body of a failed response with the key masked, also recorded in the trace. */
export async function failedBody(t: ProviderTarget, res: Response): Promise<string> {
  const text = redactKey(await res.text().catch(() => ''), t.key);
  t.trace?.errorBody(text);
  return text;
}

/** A failed response as the caller's error: its body read, the key masked, the text chosen by the caller. */
export async function responseError(t: ProviderTarget, res: Response, text: (status: number, body: string) => string): Promise<Error> {
  return failure(t, text(res.status, await failedBody(t, res)), res.status);
}

/** The response body as the error text, or a fall-back naming the status: embeddings and speech. */
export const bodyOr = (fallback: (status: number) => string) => (status: number, body: string) => body || fallback(status);
