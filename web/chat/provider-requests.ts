// One non-streamed JSON request to a provider with the bearer header; the
// single-request calls (search, images, embeddings, speech) build on it.

import { ProviderError, isAbortError, unreachableText } from './provider-errors';
import { keyedFetch } from './transport';

export async function postProvider(
  url: string,
  key: string,
  body: unknown,
  opts: { signal?: AbortSignal; providerName: string },
): Promise<Response> {
  const doFetch = await keyedFetch();
  try {
    return await doFetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${key}` },
      body: JSON.stringify(body),
      signal: opts.signal,
    });
  } catch (e) {
    // Status 0: the failure was on this side (Venice callers read it; the others ignore it).
    throw isAbortError(e) ? e : new ProviderError(unreachableText(opts.providerName, e), 0);
  }
}

