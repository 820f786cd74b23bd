// The recovery offers of this window: read once at start from the snapshot the
// last run left, kept in every later snapshot until the user settles them (so
// a second crash loses none), and restored into their chat at most once.

import { newId } from '../../common/ids';
import type { FrameStore } from '../../store/frame-store';
import { alreadyInChat, recoverableReplies, recoveryScanDetail, restoredMessage, type RecoverableReply } from './crash-recovery';

type LiveRead = { ok: true; snapshot: unknown } | { ok: false; reason: string; detail?: string };

export function createRecoveryOffers(store: FrameStore, publish: () => void, now: () => number = Date.now) {
  let read: LiveRead | undefined;
  let offers: RecoverableReply[] = [];
  let scanned = false;
  const listeners = new Set<() => void>();

  const changed = (list: RecoverableReply[]) => {
    offers = list;
    listeners.forEach((l) => l());
  };

  /** Settles the last offer: the snapshot is written without it, then the release is logged. */
  function drop(entry: RecoverableReply): void {
    changed(offers.filter((o) => o.genId !== entry.genId));
    if (offers.length) return publish();
    publish();
    store.logEvent('recovery_cleared', 'all recovered replies accounted for; crash snapshot released');
  }

  return {
    /** The snapshot as the window found it, read before anything can rewrite it. */
    hold(found: LiveRead): void {
      read = found;
    },
    /** Whether the snapshot the last run left has been taken. */
    held: () => read !== undefined,
    /** Once the chats are loaded: the offers left after dropping replies the chats already hold. */
    scan(): void {
      if (scanned || !read) return;
      scanned = true;
      const list = read.ok ? recoverableReplies(read.snapshot, store.state.conversations) : [];
      changed(list);
      if (!list.length) store.logEvent('recovery_scan', recoveryScanDetail(read));
    },
    /** The raw entries of the found snapshot until the scan ran, then the unsettled offers. */
    pending(): readonly { convId: string; genId: string; head: 1 | 2 | null; text: string }[] {
      if (scanned || !read?.ok) return offers;
      return recoverableReplies(read.snapshot);
    },
    list: () => offers,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async restore(entry: RecoverableReply): Promise<void> {
      const chat = store.state.conversations.find((c) => c.id === entry.convId);
      if (chat && !alreadyInChat(chat, entry.genId, entry.text)) {
        await store.commitConversation({ ...chat, messages: [...chat.messages, restoredMessage(entry, newId(), now())] });
      }
      drop(entry);
    },
    discard: drop,
  };
}

export type RecoveryOffers = ReturnType<typeof createRecoveryOffers>;
