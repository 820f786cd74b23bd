import { useSyncExternalStore } from 'react';
import type { FrameStore } from '../../store/frame-store';
import { NEW_WORKSPACE_ID } from '../../store/frame-store';
import { useFrameSelect } from '../../store/use-frame';
import type { Conversation } from '../../storage/records';
import { quickSaveLabel } from './quick-save-label';

/** The heading of a quick chat: where it stands, how its save went, and the way into a workspace. */
export function QuickChatHeading({ store, chat }: { store: FrameStore; chat: Conversation }) {
  const online = useFrameSelect(store, (s) => s.online);
  const allFolders = useFrameSelect(store, (s) => s.folders);
  const signedIn = useFrameSelect(store, () => store.signedIn());
  // The save status lives beside the state, not in it: read it as a store of its own.
  const status = useSyncExternalStore(store.subscribe, () => store.saveStatus(chat.id));
  if (!chat.quick || !chat.messages.some((m) => !m.deleted)) return null;
  const label = quickSaveLabel({ status, updatedAt: chat.updatedAt, online, signedIn });
  const folders = allFolders.filter((f) => !f.archived);
  return (
    <div className="quick-heading">
      <div className="quick-heading-line">
        <span className="quick-heading-kind">Quick Chat{chat.archived ? ' · Archived' : ''}</span>
        <strong className="quick-heading-title">{chat.title}</strong>
        <span className={`quick-save${status?.local === 'error' ? ' failed' : ''}`} role={status?.local === 'error' ? 'alert' : undefined}>
          {label}
        </span>
      </div>
      <div className="quick-heading-actions">
        {!chat.archived && (
          <label className="quick-move" title="Move this chat into DuveZoviz, inside a workspace. It keeps its whole history, model and artifacts.">
            Move to DuveZoviz
          <select
            value=""
            onChange={(e) => void store.moveChatFromMenu(chat.id, e.target.value)}
          >
            <option value="" disabled>
              Choose…
            </option>
            <option value={NEW_WORKSPACE_ID}>＋ New workspace: “{chat.title.trim().slice(0, 40) || 'New workspace'}”</option>
            {folders.map((f) => (
              <option key={f.id} value={f.id}>
                {f.name}
              </option>
            ))}
          </select>
          </label>
        )}
        {status?.local === 'error' && (
          <button
            type="button"
            title="Retry saving and syncing this chat; does not resend your question to a model"
            onClick={() => void store.retryQuickSave(chat)}
          >
            Retry save
          </button>
        )}
      </div>
    </div>
  );
}
