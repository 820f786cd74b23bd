// Deletions made here that the account has not recorded yet (the tombstone
// write or the row removal failed, say offline). They are kept per user in the
// browser store and retried by every full synchronisation; until then the
// records count as deleted, so a pull never brings them back.

export type DeletionKind = 'chats' | 'knowledge' | 'folders';

const KINDS: readonly DeletionKind[] = ['chats', 'knowledge', 'folders'];
const PREFIX = 'lq-pending-deletions:';

type Pending = Record<DeletionKind, string[]>;

const none = (): Pending => ({ chats: [], knowledge: [], folders: [] });

export interface PendingDeletions {
  add(userId: string, kind: DeletionKind, id: string): void;
  remove(userId: string, kind: DeletionKind, id: string): void;
  ids(userId: string, kind: DeletionKind): string[];
}

export function pendingDeletions(storage: Storage): PendingDeletions {
  function read(userId: string): Pending {
    try {
      const parsed = JSON.parse(storage.getItem(PREFIX + userId) ?? 'null') as Partial<Pending> | null;
      const out = none();
      for (const kind of KINDS) {
        const list = parsed?.[kind];
        if (Array.isArray(list)) out[kind] = list.filter((id): id is string => typeof id === 'string');
      }
      return out;
    } catch {
      return none();
    }
  }
  function write(userId: string, value: Pending): void {
    if (KINDS.every((k) => value[k].length === 0)) storage.removeItem(PREFIX + userId);
    else storage.setItem(PREFIX + userId, JSON.stringify(value));
  }
  return {
    add(userId, kind, id) {
      const value = read(userId);
      if (!value[kind].includes(id)) value[kind].push(id);
      write(userId, value);
    },
    remove(userId, kind, id) {
      const value = read(userId);
      value[kind] = value[kind].filter((other) => other !== id);
      write(userId, value);
    },
    ids: (userId, kind) => read(userId)[kind],
  };
}
