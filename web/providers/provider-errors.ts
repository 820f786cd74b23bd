// Error kinds and texts of provider calls. Every text names the provider and the fix.

export class ProviderError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = 'ProviderError';
    this.status = status;
  }
}

/** An OpenRouter or Routeway stream that gave neither text nor tool calls. */
export class EmptyReplyError extends Error {
  readonly emptyStream = true;
  constructor(message: string) {
    super(message);
    this.name = 'EmptyReplyError';
  }
}

const DETAIL_MAX = 300;

/** The useful part of an error body: `error.message`, `error`, `message`, else the raw body. */
export function errorDetail(body: string): string {
  let detail: unknown = body;
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed && typeof parsed === 'object') {
      const p = parsed as { error?: unknown; message?: unknown };
      const err = p.error as { message?: unknown } | undefined;
      detail = (err && typeof err === 'object' && err.message !== undefined ? err.message : undefined) ?? p.error ?? p.message ?? body;
    }
  } catch {
    // not JSON: the raw body is the detail
  }
  const text = typeof detail === 'string' ? detail : JSON.stringify(detail);
  return text.slice(0, DETAIL_MAX);
}

export function veniceErrorText(status: number, body: string): string {
  if (status === 401) return 'Venice API key was rejected (401). Check Settings.';
  if (status === 429) return 'Venice rate limit hit (429). Wait a moment and retry.';
  return `Venice API error ${status}: ${errorDetail(body)}`;
}

export function providerErrorText(status: number, body: string, effectiveHost?: string, providerName = 'OpenRouter'): string {
  if (status === 401) return `${providerName} API key was rejected (401). Check Settings.`;
  if (status === 429) return `${providerName} rate limit hit (429). Wait a moment and retry.`;
  if (status === 404 && effectiveHost) {
    return `${providerName} won't route to the pinned host "${effectiveHost}" for this model (404: no endpoints found). Open the model picker → Compare and pin a different host, or pick Auto. The model itself is fine.`;
  }
  return `${providerName} API error ${status}: ${errorDetail(body)}`;
}

/** Replaces every occurrence of the call's key, so a provider echoing it never puts it in a text. */
export function redactKey(text: string, key: string | undefined): string {
  const k = key?.trim();
  return k && k.length >= 4 ? text.split(k).join('<redacted>') : text;
}

export function abortError(): DOMException {
  return new DOMException('The operation was aborted.', 'AbortError');
}

export function isAbortError(e: unknown): boolean {
  return e instanceof Error || e instanceof DOMException ? (e as Error).name === 'AbortError' : false;
}

/** The text of a request that got no answer at all (no connection, refused, reset); the transport's own words ("Failed to fetch") tell the user nothing more. */
export function unreachableText(providerName: string): string {
  return `${providerName} could not be reached. Check your connection and try again.`;
}
