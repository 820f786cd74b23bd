// Per-key serialiser for asynchronous writes: a call runs only after every
// earlier call with the same key has settled, so an older write never lands last.

export interface SerialByKey<V, R> {
  (key: string, value: V): Promise<R>;
  /** Settles once every call queued so far for the key has settled; never fails. */
  flush(key: string): Promise<void>;
}

export function serialByKey<V, R>(fn: (key: string, value: V) => Promise<R>): SerialByKey<V, R> {
  const tails = new Map<string, Promise<unknown>>();
  const run = ((key: string, value: V): Promise<R> => {
    const previous = tails.get(key) ?? Promise.resolve();
    const result = previous.then(
      () => fn(key, value),
      () => fn(key, value),
    );
    const tail = result.then(
      () => undefined,
      () => undefined,
    );
    tails.set(key, tail);
    void tail.then(() => {
      if (tails.get(key) === tail) tails.delete(key);
    });
    return result;
  }) as SerialByKey<V, R>;
  run.flush = (key: string) => (tails.get(key) ?? Promise.resolve()).then(() => undefined);
  return run;
}
