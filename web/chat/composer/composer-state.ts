// The composer's state that outlives the composer's own component: the
// pending images and documents of the window, the progress text while images
// are prepared, and the way back into the message box for a draft that a held
// send puts back. One per main window.

import type { FrameStore } from '../../store/frame-store';
import { typedDrafts } from '../../storage';
import type { PendingDoc } from '../attachments/attachment-rules';
import { draftKey } from './composer-rules';
import { activeKey, takeRecovery, type QuickDraftRecord } from './quick-recovery';

export interface PendingAttachments {
  images: readonly string[];
  docs: readonly PendingDoc[];
  /** "Processing images…" and kin while images are read or prepared. */
  preparing?: string;
  /** A quick chat's draft found after a restart, offered once. */
  offer?: QuickDraftRecord;
}

/** A draft as the send entry takes it. */
export interface ComposerDraft {
  text: string;
  images: readonly string[];
  docs: readonly PendingDoc[];
}

interface ShownBox {
  chatId: string | undefined;
  text(): string;
  setText(text: string): void;
  /** Puts the text into the box and sends it as Send would. */
  send(text: string): void;
}

export function readDraftText(key: string | undefined): string {
  if (!key) return '';
  try {
    return typedDrafts().getItem(key) ?? '';
  } catch {
    return '';
  }
}

const ignore = () => undefined;

/** Drafts that cannot be kept are lost only on a reload or a crash: failures are silent. */
export function writeDraftText(key: string | undefined, text: string): void {
  if (!key) return;
  try {
    void (text ? typedDrafts().setItem(key, text) : typedDrafts().removeItem(key)).catch(ignore);
  } catch {
    // local storage refused it
  }
}

export function removeDraftKey(key: string): void {
  writeDraftText(key, '');
}

function createComposerState(store: FrameStore) {
  let pending: PendingAttachments = { images: [], docs: [] };
  let box: ShownBox | undefined;
  let startupRead = false;
  const listeners = new Set<() => void>();
  const set = (next: Partial<PendingAttachments>) => {
    pending = { ...pending, ...next };
    listeners.forEach((l) => l());
  };
  const keyOf = (chatId: string | undefined) => draftKey(store.state.conversations.find((c) => c.id === chatId));

  return {
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    current: () => pending,
    addImages: (images: readonly string[]) => set({ images: [...pending.images, ...images] }),
    addDocs: (docs: readonly PendingDoc[]) => set({ docs: [...pending.docs, ...docs] }),
    removeImage: (index: number) => set({ images: pending.images.filter((_, i) => i !== index) }),
    removeDoc: (index: number) => set({ docs: pending.docs.filter((_, i) => i !== index) }),
    setPreparing: (preparing: string | undefined) => set({ preparing }),
    /** Once per window, when the workspace has loaded: the recovery record of the last session, if it still fits. */
    readStartupOffer() {
      if (startupRead) return;
      startupRead = true;
      const offer = takeRecovery(typedDrafts(), store.state.conversations);
      if (offer) set({ offer });
    },
    dropOffer: () => set({ offer: undefined }),
    /** The mounted message box; none while the composer is not shown. */
    showBox(shown: ShownBox | undefined) {
      box = shown;
    },
    /** A message the user chose rather than typed (a reply's length buttons): into the box and sent. */
    sendText(text: string) {
      box?.send(text);
    },
    /**
     * After an accepted send made in `chatId`: the sent text leaves the box (or the stored draft) it is still in,
     * with the quick chat's recovery record of it, and the pending lists empty.
     */
    reset(chatId: string | undefined, sentText: string) {
      if (box && box.chatId === chatId) {
        if (box.text() === sentText) {
          box.setText('');
          removeDraftKey(activeKey);
        }
      } else if (readDraftText(keyOf(chatId)) === sentText) writeDraftText(keyOf(chatId), '');
      set({ images: [], docs: [] });
    },
    /** A held send that did not go out: attachments back as pending, the text back where it was typed unless something new is there. */
    putBack(chatId: string | undefined, draft: ComposerDraft) {
      set({ images: [...draft.images, ...pending.images], docs: [...draft.docs, ...pending.docs] });
      if (!draft.text) return;
      if (box && box.chatId === chatId) {
        if (!box.text().trim()) box.setText(draft.text);
        return;
      }
      const key = keyOf(chatId);
      if (!readDraftText(key).trim()) writeDraftText(key, draft.text);
    },
  };
}

export type ComposerState = ReturnType<typeof createComposerState>;

const states = new WeakMap<FrameStore, ComposerState>();

export function composerStateOf(store: FrameStore): ComposerState {
  let state = states.get(store);
  if (!state) states.set(store, (state = createComposerState(store)));
  return state;
}
