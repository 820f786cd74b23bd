import type { FrameStore } from '../../store/frame-store';
import { typedDrafts } from '../../storage';
import type { ComposerState } from './composer-state';
import { RESTORE_FAILED_TEXT, activeKey, noneDraftKey, type QuickDraftRecord } from './quick-recovery';

/** "Do you want to restore your draft?" in the quick home after a restart. */
export function DraftOffer({ store, offer, composer }: { store: FrameStore; offer: QuickDraftRecord; composer: ComposerState }) {
  const restore = () => {
    const exists = store.state.conversations.some((c) => c.id === offer.chatId);
    const drafts = typedDrafts();
    try {
      void drafts.removeItem(activeKey).catch(() => undefined);
      if (!exists) void drafts.setItem(noneDraftKey, offer.text).catch(() => undefined);
    } catch {
      store.showError(RESTORE_FAILED_TEXT);
      return;
    }
    composer.dropOffer();
    if (exists) store.openChat(offer.chatId);
    else store.goQuickHome();
    composer.putBack(exists ? offer.chatId : undefined, { text: '', images: offer.images, docs: offer.docs });
    requestAnimationFrame(() => composer.putBack(exists ? offer.chatId : undefined, { text: offer.text, images: [], docs: [] }));
  };
  return (
    <div className="held-bar" role="status">
      <div className="held-text">Do you want to restore your draft?</div>
      <button type="button" className="primary" onClick={restore}>
        Restore
      </button>
      <button type="button" onClick={composer.dropOffer}>
        Dismiss
      </button>
    </div>
  );
}
