// The quick-chat save: every save of a quick chat runs after the previous one
// of that chat, and the chat carries a visible save status.

import type { Conversation } from './records';

export interface SaveStatus {
  local: 'saving' | 'saved' | 'error';
  remote?: 'pending' | 'synced' | 'error';
  /** The `updatedAt` the account service confirmed. */
  remoteAt?: number;
}

export interface QuickSaveDeps {
  /** Queued per chat by the storage layer. */
  saveConversation: (chat: Conversation) => Promise<void>;
  schedulePush: (chatId: string) => void;
  warn: (...args: unknown[]) => void;
}

export function createQuickChatSaver(deps: QuickSaveDeps) {
  const statuses = new Map<string, SaveStatus>();
  const writes = new Map<string, number>();
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((l) => l());

  function set(id: string, status: SaveStatus): void {
    statuses.set(id, status);
    changed();
  }

  /** Saves the chat; a save that a newer one overtook leaves the status to the newer. */
  async function saveQuickChat(chat: Conversation): Promise<void> {
    const write = (writes.get(chat.id) ?? 0) + 1;
    writes.set(chat.id, write);
    const { remote: _remote, ...rest } = statuses.get(chat.id) ?? { local: 'saved' };
    set(chat.id, { ...rest, local: 'saving' });
    const latest = () => writes.get(chat.id) === write;
    try {
      await deps.saveConversation(chat);
      if (!latest()) return;
      set(chat.id, { ...(statuses.get(chat.id) as SaveStatus), local: 'saved' });
      deps.schedulePush(chat.id);
    } catch (e) {
      if (!latest()) return;
      set(chat.id, { ...(statuses.get(chat.id) as SaveStatus), local: 'error' });
      deps.warn('Quick Chat save failed', e);
    }
  }

  return {
    saveQuickChat,
    /** A failed save that the storage layer kept and retried has landed: saved now, and pushed. */
    savedLater(id: string): void {
      const current = statuses.get(id);
      if (current?.local !== 'error') return;
      set(id, { ...current, local: 'saved' });
      deps.schedulePush(id);
    },
    status: (id: string): SaveStatus | undefined => statuses.get(id),
    hasStatus: (id: string): boolean => statuses.has(id),
    /** The sync records what the account service confirmed. */
    setRemote(id: string, remote: SaveStatus['remote'], remoteAt?: number): void {
      const current = statuses.get(id) ?? { local: 'saved' };
      set(id, remoteAt === undefined ? { ...current, remote } : { ...current, remote, remoteAt });
    },
    /** When the signed-in account changes no chat may claim to be synced. */
    forgetRemote(): void {
      for (const [id, s] of statuses) statuses.set(id, { local: s.local });
      changed();
    },
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export type QuickChatSaver = ReturnType<typeof createQuickChatSaver>;
