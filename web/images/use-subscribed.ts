import { useEffect, useReducer } from 'react';

/** Re-renders whenever a plain subscribable object reports a change. */
export function useSubscribed(source: { subscribe(l: () => void): () => void }): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => source.subscribe(bump), [source]);
}
