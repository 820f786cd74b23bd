// What the user typed and has not sent: the composer's drafts and the quick
// chat's recovery record, kept in the web view's local storage under keys that
// begin with one of DRAFT_KEY_PREFIXES. The web view writes its local storage
// to disk only about once a minute, so a crash would lose what was typed in
// that minute. Under the shell every change is therefore also written to
// `drafts.json` in the data folder at once (a write at a time; the next one
// takes every change made meanwhile), and the next start puts that copy back
// into local storage before anything reads a draft.

export const DRAFTS_FILE = 'drafts.json';
export const DRAFT_KEY_PREFIXES = ['lq-draft:', 'lq-quick-recovery:'];

const isDraftKey = (key: string) => DRAFT_KEY_PREFIXES.some((p) => key.startsWith(p));

/** The copy on disk: its entries, or nothing when there is none yet. */
export interface DraftsDocument {
  read(): Promise<Record<string, string> | undefined>;
  write(entries: Record<string, string>): Promise<void>;
}

export interface TypedDrafts {
  getItem(key: string): string | null;
  /** Sets the key now; the promise settles once the copy on disk holds it. Throws when local storage refuses. */
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
  /** At start-up, before any draft is read: the copy on disk wins over what local storage kept. */
  restore(): Promise<void>;
}

const stored = (local: Storage) => {
  const keys: string[] = [];
  for (let i = 0; i < local.length; i++) {
    const key = local.key(i);
    if (key !== null && isDraftKey(key)) keys.push(key);
  }
  return keys;
};

export function createTypedDrafts(local: Storage | undefined, doc: DraftsDocument | undefined): TypedDrafts {
  // Keys changed in this run before the copy on disk was read: theirs is the newer value.
  const changed = new Set<string>();
  let tail: Promise<void> = Promise.resolve();
  let next: Promise<void> | undefined;

  const entries = () => {
    const out: Record<string, string> = {};
    if (local) for (const key of stored(local)) out[key] = local.getItem(key) ?? '';
    return out;
  };
  /** One write at a time; a write not yet started takes every change made before it starts. */
  const persist = (): Promise<void> => {
    if (!doc) return Promise.resolve();
    next ??= tail
      .catch(() => undefined)
      .then(() => {
        next = undefined;
        return doc.write(entries());
      });
    tail = next;
    return next;
  };

  return {
    getItem: (key) => local?.getItem(key) ?? null,
    setItem(key, value) {
      local?.setItem(key, value);
      changed.add(key);
      return persist();
    },
    removeItem(key) {
      local?.removeItem(key);
      changed.add(key);
      return persist();
    },
    async restore() {
      if (!doc || !local) return;
      const kept = await doc.read().catch(() => undefined);
      if (!kept) return;
      for (const key of stored(local)) if (!(key in kept) && !changed.has(key)) local.removeItem(key);
      for (const [key, value] of Object.entries(kept)) if (isDraftKey(key) && !changed.has(key)) local.setItem(key, value);
    },
  };
}
