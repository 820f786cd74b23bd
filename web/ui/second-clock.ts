// One clock for everything drawn in whole seconds (countdowns, elapsed times,
// connection states): all of it advances in the same task, so the page lays
// out and paints once a second for all of it, not once for each; while the
// user types, with the next keystroke.
import { useSyncExternalStore } from 'react';
import { soonOrWithInput } from '../common/with-input';

const listeners = new Set<() => void>();
let now = Date.now();
let timer: ReturnType<typeof setInterval> | undefined;
let pending: (() => void) | undefined;

function tick() {
  pending = undefined;
  now = Date.now();
  listeners.forEach((listener) => listener());
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  if (!timer) {
    now = Date.now();
    timer = setInterval(() => (pending ??= soonOrWithInput(tick, 0)), 1_000);
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size || !timer) return;
    clearInterval(timer);
    pending?.();
    timer = pending = undefined;
  };
}

const stopped = () => () => {};

/** The time, redrawn every second while `on`; while off, the time of the last tick seen. */
export function useSecondClock(on = true): number {
  const ticked = useSyncExternalStore(on ? subscribe : stopped, () => now);
  return on ? Date.now() : ticked;
}
