import type { FrameStore } from '../store/frame-store';
import { compactSize, wordsAndTokens } from '../common/text-measure';
import type { Conversation } from '../storage/records';
import { libraryArtifacts } from '../storage/artifact-rules';
import { detachShelfDocument, sentInFull, setAttachmentScope, shelfRows, type ShelfRow } from './shelf-attachments';
import { plural } from '../store/chat-lists';

const FULL_TITLE = 'Full — sent in full every turn IN THIS CHAT. Click → Indexed here (other chats unaffected).';
const INDEXED_TITLE = 'Indexed — only its index entry is sent here until recalled. Click → Full here (other chats unaffected).';

/** Commits a change of the chat as it is now. */
function commitChat(store: FrameStore, chatId: string, change: (c: Conversation) => Conversation): void {
  const chat = store.state.conversations.find((c) => c.id === chatId);
  if (chat) void store.commitConversation(change(chat));
}

/** "📚 From the shelf": the Library documents this chat attaches, with this chat's scope of each. */
export function ShelfSection({ store, chat }: { store: FrameStore; chat: Conversation | undefined }) {
  if (!chat?.attachments?.length) return null;
  const library = store.state.conversations.find((c) => c.library);
  const rows = shelfRows(chat, libraryArtifacts(store.state.conversations));
  const collapsed = store.state.artifactPanel.shelfCollapsed;
  const present = rows.filter((r) => r.doc).length;
  const open = (artifactId: string) => {
    if (!library) return;
    store.patchArtifactsPage({ selected: { chatId: library.id, artifactId } });
    store.switchMainView('artifacts');
  };
  return (
    <div className="artifact-shelf">
      <button type="button" className="artifact-section-head" aria-expanded={!collapsed} onClick={() => store.patchArtifactPanel({ shelfCollapsed: !collapsed })}>
        📚 From the shelf · {plural(present, 'doc')}
      </button>
      {!collapsed && rows.map((row) => <ShelfRowView key={row.ref.artId} store={store} chatId={chat.id} row={row} onOpen={open} />)}
    </div>
  );
}

function ShelfRowView({ store, chatId, row, onOpen }: { store: FrameStore; chatId: string; row: ShelfRow; onOpen(id: string): void }) {
  const detach = () => commitChat(store, chatId, (c) => detachShelfDocument(c, row.ref.artId));
  const { doc } = row;
  if (!doc)
    return (
      <div className="artifact-row missing" data-shelf={row.ref.artId}>
        <span className="artifact-name">⚠ Missing shelf document</span>
        <button type="button" title="Remove this dead reference" onClick={detach}>
          <span aria-hidden="true">✕</span>
        </button>
      </div>
    );
  const full = sentInFull(row);
  return (
    <div className={`artifact-row${row.ref.disabled ? ' off' : ''}`} data-shelf={doc.id}>
      <button
        type="button"
        className="artifact-name"
        title={`${doc.name}\nA shelf document — shared with every chat it is attached to.\n${wordsAndTokens(doc.content)}`}
        onClick={() => onOpen(doc.id)}
      >
        {doc.name}
      </button>
      <span className="artifact-size">{compactSize(doc.content)}</span>
      <button
        type="button"
        className="artifact-mode"
        title={full ? FULL_TITLE : INDEXED_TITLE}
        onClick={() => commitChat(store, chatId, (c) => setAttachmentScope(c, doc.id, full ? 'ondemand' : 'always'))}
      >
        {full ? '📌 Full' : '🗂 Indexed'}
      </button>
      <button type="button" title="Detach from this chat. The document stays on the shelf and in every other chat that uses it." onClick={detach}>
        <span aria-hidden="true">✕</span>
      </button>
    </div>
  );
}
