import { useRef } from 'react';
import type { FrameStore } from '../store/frame-store';
import { useLayerFocus } from './focus';
import { deleteAskTexts } from '../store/chat-lists';
import { useQuietFrame } from '../store/use-frame';

export interface DeleteAsk {
  chatIds: string[];
  folderIds: string[];
  /** Runs once everything is deleted. */
  after?: () => void;
}

export function DeleteConfirm({ store, ask, onDone }: { store: FrameStore; ask: DeleteAsk; onDone(): void }) {
  const state = useQuietFrame(store);
  const chats = state.conversations.filter((c) => ask.chatIds.includes(c.id));
  const folders = state.folders.filter((f) => ask.folderIds.includes(f.id));
  const texts = deleteAskTexts(chats, folders, state.folders);
  const card = useRef<HTMLDivElement>(null);
  // The safe choice takes the focus: Enter on a dialog that just opened never deletes.
  useLayerFocus(card, { modal: true, onEscape: onDone, initial: () => card.current?.querySelector<HTMLElement>('.cancel') });
  const confirm = (promote: boolean) => {
    onDone();
    void store.deleteChatsAndWorkspaces(ask.chatIds, ask.folderIds, promote).then(() => ask.after?.());
  };
  return (
    <div className="overlay" onClick={onDone}>
      <div ref={card} className="delete-card" role="alertdialog" aria-modal="true" aria-label={texts.title} onClick={(e) => e.stopPropagation()}>
        <h2>{texts.title}</h2>
        {texts.warning && <p className="warn-text">{texts.warning}</p>}
        <p>This can’t be undone.</p>
        <div className="actions">
          {texts.promotable > 0 && (
            <button type="button" className="primary" onClick={() => confirm(true)}>
              Promote {texts.promotable} to group, then delete
            </button>
          )}
          <button type="button" className="danger" onClick={() => confirm(false)}>
            {texts.warning ? 'Delete anyway' : 'Delete'}
          </button>
          <button type="button" className="cancel" onClick={onDone}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
