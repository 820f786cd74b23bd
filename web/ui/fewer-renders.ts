// Hooks that keep a busy component's children from re-rendering with it: a
// callback whose identity never changes, and a value that follows another at
// a bounded pace (typing changes the box's text ten times a second; what is
// worked out from it needs far fewer updates).

import { useCallback, useEffect, useRef, useState } from 'react';

/** A function of stable identity that always calls the latest `fn`. */
export function useStableCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  latest.current = fn;
  return useCallback((...args: A) => latest.current(...args), []);
}

/**
 * `value`, changing at most once every `everyMs`: a change after a quiet spell
 * shows at once, changes in quick succession show together once the spell's
 * time is up, and the last one always shows.
 */
export function usePacedValue<T>(value: T, everyMs: number): T {
  const [shown, setShown] = useState(value);
  const shownAt = useRef(0);
  useEffect(() => {
    if (Object.is(value, shown)) return undefined;
    const wait = shownAt.current + everyMs - Date.now();
    const show = () => {
      shownAt.current = Date.now();
      setShown(value);
    };
    if (wait <= 0) {
      show();
      return undefined;
    }
    const timer = setTimeout(show, wait);
    return () => clearTimeout(timer);
  }, [value, shown, everyMs]);
  return shown;
}
