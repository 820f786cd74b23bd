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
 * `value`, changing at most once every `everyMs`, and then in a render the
 * component makes anyway (typing's), so it costs the page no frame of its own:
 * a change after a quiet spell shows at once, one within the spell waits for
 * a render after it, and the last one shows once the value has held still for
 * `everyMs`.
 */
export function usePacedValue<T>(value: T, everyMs: number): T {
  const shown = useRef({ value, at: 0 });
  const [, wake] = useState(0);
  const now = Date.now();
  // Decided while rendering: the render that brings a change draws its result too.
  if (!Object.is(shown.current.value, value) && now - shown.current.at >= everyMs) shown.current = { value, at: now };
  const held = !Object.is(shown.current.value, value);
  useEffect(() => {
    if (!held) return undefined;
    const timer = setTimeout(() => {
      shown.current = { value, at: Date.now() };
      wake((n) => n + 1);
    }, everyMs);
    return () => clearTimeout(timer);
  }, [value, held, everyMs]);
  return shown.current.value;
}
