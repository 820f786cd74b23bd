import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import { artifactsOf, libraryArtifacts } from '../storage/artifact-rules';
import type { Conversation } from '../storage/records';
import { DocumentRow } from './DocumentRow';
import { dropTarget } from './page-drag';
import { attachDropped, promoteChatArtifact } from './shelf-actions';
import { artifactStats, isAttached, shelfUseCount } from './shelf-records';

const zoneClass = (base: string, hot: boolean) => `${base}${hot ? ' drop-hot' : ''}`;

/** The shelf, then the picked chat's own documents; with nothing anywhere, one hint. */
export function ShelfZones({ store }: { store: FrameStore }) {
  const state = useFrame(store);
  const page = state.artifactsPage;
  const picked = state.conversations.find((c) => c.id === page.pickedChatId);
  const docs = libraryArtifacts(state.conversations);
  if (!picked && docs.length === 0 && artifactStats(state.conversations).count === 0) {
    return <p className="library-empty">Nothing yet. Pick a chat on the left to see what it has saved.</p>;
  }
  return (
    <>
      <ShelfZone store={store} picked={picked} />
      {picked && <ChatZone store={store} chat={picked} />}
    </>
  );
}

function ShelfZone({ store, picked }: { store: FrameStore; picked: Conversation | undefined }) {
  const state = useFrame(store);
  const library = state.conversations.find((c) => c.library);
  const docs = libraryArtifacts(state.conversations);
  const drop = dropTarget(store, 'artifact', 'shelf', (id) => picked && void promoteChatArtifact(store, picked.id, id));
  return (
    <section className={zoneClass('library-shelf', state.artifactsPage.dropTarget === 'shelf')} {...drop}>
      <h3>
        📚 Shelf · {docs.length} permanent
        {picked ? ' · drag one onto a chat to use it there' : ''}
      </h3>
      {docs.length === 0 || !library ? (
        <p className="library-empty">
          Nothing on the shelf yet. Shelf documents are permanent and reusable in any chat — write one with ＋ New artifact, convert a PDF, or drag one up from a chat below.
        </p>
      ) : (
        docs.map((d) => (
          <DocumentRow
            key={d.id}
            store={store}
            chatId={library.id}
            doc={d}
            kind="shelf"
            attached={picked ? isAttached(picked, d.id) : false}
            useCount={shelfUseCount(state.conversations, d.id)}
          />
        ))
      )}
    </section>
  );
}

function ChatZone({ store, chat }: { store: FrameStore; chat: Conversation }) {
  const state = useFrame(store);
  const own = artifactsOf(chat.artifacts);
  const shelf = new Map(libraryArtifacts(state.conversations).map((d) => [d.id, d.name]));
  const fromShelf = [...new Set((chat.attachments ?? []).map((r) => r.artId))].map((id) => shelf.get(id)).filter((n): n is string => n !== undefined);
  const title = chat.title || 'Untitled';
  const drop = dropTarget(store, 'shelf', 'chat-zone', (id) => void attachDropped(store, chat.id, id));
  return (
    <section className={zoneClass('library-chat-zone', state.artifactsPage.dropTarget === 'chat-zone')} {...drop}>
      <h3>
        <span title={title}>💬 {title}</span> · {own.length} of its own · drag one up to keep it
      </h3>
      {own.length === 0 ? (
        <p className="library-empty">This chat has no artifacts of its own.</p>
      ) : (
        own.map((a) => <DocumentRow key={a.id} store={store} chatId={chat.id} doc={a} kind="artifact" />)
      )}
      {fromShelf.length > 0 && <p className="library-from-shelf">From the shelf: {fromShelf.join(', ')}</p>}
    </section>
  );
}
