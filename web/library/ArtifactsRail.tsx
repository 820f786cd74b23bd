import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import { IconChevronRight, IconMessage } from '../ui/icons';
import { artifactsOf, libraryArtifacts } from '../storage/artifact-rules';
import type { Conversation } from '../storage/records';
import { dropTarget } from './page-drag';
import { attachDropped } from './shelf-actions';
import { railChats } from './shelf-records';
import { rowKeys } from '../ui/focus';

const chats = (n: number, filtering: boolean) => `${n} chat${n === 1 ? '' : 's'}${filtering ? ' with artifacts' : ''}`;

/** The sidebar while the artifacts page shows: the chats to pick, each a place to drop shelf documents. */
export function ArtifactsRail({ store }: { store: FrameStore }) {
  const state = useFrame(store);
  const filtering = state.settings.artHideEmptyChats === true;
  const list = railChats(state.conversations, state.folders, filtering, state.settings.groupSort);
  const collapsed = new Set(state.artifactsPage.railCollapsed ?? []);
  const toggleGroup = (id: string) =>
    store.patchArtifactsPage({ railCollapsed: collapsed.has(id) ? [...collapsed].filter((c) => c !== id) : [...collapsed, id] });
  return (
    <section className="artifacts-rail">
      <div className="artifacts-rail-count">
        {libraryArtifacts(state.conversations).length} on the shelf · {chats(list.count, filtering)}
      </div>
      <label title="Hide chats that have no artifacts of their own and none attached. Off by default — an empty chat is still somewhere you may want to drag a shelf document.">
        <input type="checkbox" checked={filtering} onChange={(e) => void store.setSetting('artHideEmptyChats', e.target.checked)} />
        Only chats with artifacts
      </label>
      {list.groups.map(({ folder, chats: members }) => {
        const open = !collapsed.has(folder.id);
        return (
          <div key={folder.id} className="ws-group" data-folder-id={folder.id}>
            <button type="button" className="ws-head" aria-expanded={open} onClick={() => toggleGroup(folder.id)}>
              <span className={`chevron${open ? ' open' : ''}`}>
                <IconChevronRight size={14} />
              </span>
              <span className="ws-name">{folder.name}</span>
            </button>
            {open && members.map((c) => <RailRow key={c.id} store={store} chat={c} />)}
          </div>
        );
      })}
      {list.ungrouped.length > 0 && (
        <div className="chat-group">
          <div className="group-label">Ungrouped</div>
          {list.ungrouped.map((c) => (
            <RailRow key={c.id} store={store} chat={c} />
          ))}
        </div>
      )}
    </section>
  );
}

function RailRow({ store, chat }: { store: FrameStore; chat: Conversation }) {
  const page = useFrame(store).artifactsPage;
  const target = `rail:${chat.id}`;
  const picked = page.pickedChatId === chat.id;
  const fromShelf = new Set((chat.attachments ?? []).map((r) => r.artId)).size;
  const classes = ['chat-row', picked ? 'active' : '', page.dropTarget === target ? 'drop-hot' : ''].filter(Boolean).join(' ');
  const pick = () => store.patchArtifactsPage({ pickedChatId: picked ? undefined : chat.id });
  const own = artifactsOf(chat.artifacts).length;
  return (
    <div
      className={classes}
      data-chat-id={chat.id}
      role="button"
      aria-pressed={picked}
      aria-label={`${chat.title || 'Untitled'}: ${own} artifact${own === 1 ? '' : 's'}${fromShelf ? `, ${fromShelf} from the shelf` : ''}`}
      {...rowKeys(pick)}
      onClick={pick}
      {...dropTarget(store, 'shelf', target, (id) => void attachDropped(store, chat.id, id))}
    >
      <IconMessage size={13} className="chat-row-icon" />
      <span className="chat-title" title={chat.title || 'Untitled'}>
        {chat.title || 'Untitled'}
      </span>
      {fromShelf > 0 && <span className="rail-count" title="Attached from the shelf">📚 {fromShelf}</span>}
      <span className="rail-count" title="Artifacts of its own">
        {own}
      </span>
    </div>
  );
}
