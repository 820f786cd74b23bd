// Whether the browser reports being online, and when that was last read:
// refreshed on the online and offline events, when the document's visibility
// changes and every 60 seconds. The save-status texts read it.

export interface OnlineFlag {
  online(): boolean;
  /** When the flag was last refreshed (ms). */
  at(): number;
  subscribe(listener: () => void): () => void;
  stop(): void;
}

export function watchOnline(): OnlineFlag {
  let online = navigator.onLine;
  let at = Date.now();
  const listeners = new Set<() => void>();
  const refresh = () => {
    online = navigator.onLine;
    at = Date.now();
    listeners.forEach((l) => l());
  };
  const events: [EventTarget, string][] = [
    [window, 'online'],
    [window, 'offline'],
    [document, 'visibilitychange'],
  ];
  for (const [target, name] of events) target.addEventListener(name, refresh);
  const timer = setInterval(refresh, 60_000);
  return {
    online: () => online,
    at: () => at,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    stop() {
      clearInterval(timer);
      for (const [target, name] of events) target.removeEventListener(name, refresh);
    },
  };
}
