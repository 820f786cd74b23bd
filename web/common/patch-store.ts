/**
 * A state object that is replaced by merging patches and that tells its
 * watchers after each one; `state` and `subscribe` suit React's
 * `useSyncExternalStore`, which needs a new object for every change.
 */
export interface PatchStore<T extends object> {
  readonly state: T;
  set(patch: Partial<T>): void;
  subscribe(listener: () => void): () => void;
}

export function createPatchStore<T extends object>(initial: T): PatchStore<T> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get state() {
      return state;
    },
    set(patch) {
      state = { ...state, ...patch };
      listeners.forEach((l) => l());
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}
