// The one place that decides how provider requests travel. Calls that carry a
// key go through the shell's HTTP facility under the desktop (its scope admits
// only the providers' hosts) and through the web view's own fetch in a browser;
// keyless public lists always use the web view's fetch.

import { isNativeShell } from '../platform/bridge';

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

// The shell's facility lives in platform/http.ts; it is loaded on first use
// under the shell and kept for the life of the document.
const shellHttpModule = import.meta.glob<{ nativeFetch: FetchLike }>('../platform/http.ts');

let shellFetch: Promise<FetchLike> | undefined;

export const webViewFetch: FetchLike = (input, init) => globalThis.fetch(input, init);

function loadShellFetch(): Promise<FetchLike> {
  const load = Object.values(shellHttpModule)[0];
  if (!load) return Promise.resolve(webViewFetch);
  return load().then((m) => m.nativeFetch);
}

/** Fetch for keyed provider calls. */
export function keyedFetch(): Promise<FetchLike> {
  if (!isNativeShell()) return Promise.resolve(webViewFetch);
  shellFetch ??= loadShellFetch().catch((e) => {
    shellFetch = undefined;
    throw e;
  });
  return shellFetch;
}

export function openRouterTransport(): Promise<FetchLike> {
  return keyedFetch();
}
