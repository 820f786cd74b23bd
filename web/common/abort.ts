// Chromium 102, the shell's web view, has no AbortSignal.timeout.

/** A signal that aborts with a "TimeoutError" after `ms`, as AbortSignal.timeout's does. */
export function timeoutSignal(ms: number): AbortSignal {
  const controller = new AbortController();
  setTimeout(() => controller.abort(new DOMException('The operation timed out.', 'TimeoutError')), ms);
  return controller.signal;
}
