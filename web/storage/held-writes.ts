// Writes that failed (a full disk, a read-only folder) are not forgotten: the
// newest failed write of each document is held here, the user is told what was
// not saved, and the write is tried again with a growing pause until it lands.
// The value itself stays in the window's memory, inside the held write.

const FIRST_RETRY_MS = 2_000;
const LONGEST_RETRY_MS = 60_000;

export interface HeldWritesDeps {
  /** Runs a write through its document's queue. */
  run: (key: string, job: () => Promise<void>) => Promise<void>;
  report: (text: string) => void;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

interface Held {
  label: string;
  job: () => Promise<void>;
  /** Which write of the document this is: a retry never outranks a newer write. */
  write: number;
  waitMs: number;
  error: string;
  timer?: unknown;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createHeldWrites(deps: HeldWritesDeps) {
  const setTimer = deps.setTimer ?? ((run, ms) => setTimeout(run, ms));
  const clearTimer = deps.clearTimer ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
  const held = new Map<string, Held>();
  const writes = new Map<string, number>();
  const listeners = new Set<(key: string) => void>();

  function drop(key: string): void {
    const h = held.get(key);
    if (h?.timer !== undefined) clearTimer(h.timer);
    held.delete(key);
  }

  function landed(key: string, write: number): void {
    if (writes.get(key) !== write) return;
    const was = held.get(key);
    drop(key);
    if (was) {
      // What is still held stays named: this report replaces the one that named it.
      const still = [...held.values()];
      deps.report(`${was.label} is saved on this device again.${still.length ? ` ${unsavedReport(still[still.length - 1].error)}` : ''}`);
      listeners.forEach((l) => l(key));
    }
  }

  function failed(key: string, label: string, job: () => Promise<void>, write: number, e: unknown): void {
    if (writes.get(key) !== write) return;
    const before = held.get(key);
    if (before?.timer !== undefined) clearTimer(before.timer);
    const waitMs = before ? Math.min(LONGEST_RETRY_MS, before.waitMs * 2) : FIRST_RETRY_MS;
    const h: Held = { label, job, write, waitMs, error: errorText(e) };
    h.timer = setTimer(() => void retry(key, h), waitMs);
    held.set(key, h);
    // Told once per spell of failures, not on every retry; the report replaces the one before, so it names all that is held.
    if (!before) deps.report(unsavedReport(h.error));
  }

  function unsavedReport(error: string): string {
    const labels = [...new Set([...held.values()].map((h) => h.label))];
    const names = labels.map((l, i) => (i === 0 ? l : l.charAt(0).toLowerCase() + l.slice(1)));
    const named = names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
    const kept = names.length === 1 ? 'It is kept' : 'They are kept';
    return `${named} could not be saved on this device (${error}). ${kept} in this window and saving is retried.`;
  }

  async function attempt(key: string, label: string, job: () => Promise<void>, write: number): Promise<void> {
    try {
      await deps.run(key, job);
    } catch (e) {
      failed(key, label, job, write, e);
      throw e;
    }
    landed(key, write);
  }

  async function retry(key: string, h: Held): Promise<void> {
    if (held.get(key) !== h || writes.get(key) !== h.write) return;
    h.timer = undefined;
    await attempt(key, h.label, h.job, h.write).catch(() => undefined);
  }

  /** The document is gone (deleted, or the device cleared): nothing held of it may be written again. */
  function forget(key: string): void {
    writes.set(key, (writes.get(key) ?? 0) + 1);
    drop(key);
  }

  return {
    /** Runs the write; when it fails it rejects as before and is held and retried. */
    write(key: string, label: string, job: () => Promise<void>): Promise<void> {
      const write = (writes.get(key) ?? 0) + 1;
      writes.set(key, write);
      // The newer value replaces the held one: an older retry must never land after it.
      const h = held.get(key);
      if (h?.timer !== undefined) clearTimer(h.timer);
      if (h) h.timer = undefined;
      return attempt(key, label, job, write);
    },
    forget,
    forgetAll(): void {
      for (const key of [...held.keys()]) forget(key);
    },
    /** What is waiting to be saved, by name. */
    pending: (): string[] => [...held.values()].map((h) => h.label),
    /** Called with the document's key when a held write finally lands. */
    onSaved(listener: (key: string) => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export type HeldWrites = ReturnType<typeof createHeldWrites>;
