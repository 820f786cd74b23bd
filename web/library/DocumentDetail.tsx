import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import { usePanelTools } from '../chat/artifacts/panel-tools';
import { SectionsBox } from '../chat/artifacts/SectionsBox';
import { windowChatOf } from '../chat/generation/window-road';
import { Md } from '../ui/markdown';
import { artifactsOf, type Artifact } from '../storage/artifact-rules';
import { chatNumberLabel } from '../storage/conversation';
import type { Conversation } from '../storage/records';
import { askDeleteArtifact } from './DocumentRow';
import { changeArtifact, openArtifactChat, promoteChatArtifact, toggleAttachment } from './shelf-actions';
import { addCollection, artifactStats, attachableChats, detailMeta, editShelfDocument, isAttached, lineageLine, removeCollection, shelfUseCount } from './shelf-records';
import { shownMarkdown } from '../ui/shown-markdown';
import { wordsAndTokens } from '../common/text-measure';

/** The detail column: the selected document with its actions, or what to do when none is. */
export function DocumentDetail({ store }: { store: FrameStore }) {
  const state = useFrame(store);
  const selected = state.artifactsPage.selected;
  const chat = selected && state.conversations.find((c) => c.id === selected.chatId);
  const doc = chat && artifactsOf(chat.artifacts).find((a) => a.id === selected.artifactId);
  if (!chat || !doc) {
    return (
      <div className="library-empty">
        <p>Pick an artifact.</p>
        <p>Everything the models have saved, across every chat.</p>
      </div>
    );
  }
  return <Detail store={store} chat={chat} doc={doc} />;
}

function Detail({ store, chat, doc }: { store: FrameStore; chat: Conversation; doc: Artifact }) {
  const state = useFrame(store);
  const page = state.artifactsPage;
  const stats = artifactStats(state.conversations);
  const lineage = lineageLine(doc, state.conversations, stats);
  const onShelf = chat.library === true;
  const uses = onShelf ? shelfUseCount(state.conversations, doc.id) : 0;
  const editing = page.editing?.artifactId === doc.id ? page.editing : undefined;
  const tools = usePanelTools();
  return (
    <div className="library-doc" data-doc={doc.id}>
      <h2>{doc.name}</h2>
      <div className="library-meta">{detailMeta(doc, chat)}</div>
      {lineage && <div className="library-meta library-lineage">{lineage}</div>}
      <div className="library-actions">
        <button
          type="button"
          className={page.sectionsFor === doc.id ? 'on' : undefined}
          title="Sections — split into parts, or extract the parts you want VERBATIM. Makes new artifacts; this one is unchanged."
          onClick={() => store.patchArtifactsPage({ sectionsFor: page.sectionsFor === doc.id ? undefined : doc.id, sectionsPicked: undefined })}
        >
          ⑃ Sections
        </button>
        {onShelf ? (
          <button
            type="button"
            title="Attach this document to chats — one shelf document, many chats, edited in one place"
            onClick={() => store.patchArtifactsPage({ attachOpen: page.attachOpen === doc.id ? undefined : doc.id })}
          >
            📎 Attach to chats{uses > 0 ? ` (${uses})` : ''}
          </button>
        ) : (
          <button
            type="button"
            title="Promote to the shelf — permanent, reusable in any chat, and no longer tied to this one. This chat keeps sending it exactly as it does now."
            onClick={() => void promoteChatArtifact(store, chat.id, doc.id)}
          >
            ⬆ Promote to shelf
          </button>
        )}
        <button type="button" title="Delete this artifact permanently" onClick={() => askDeleteArtifact(store, chat.id, doc)}>
          🗑 Delete
        </button>
        {onShelf ? (
          <button
            type="button"
            title="Edit this document — the previous version is kept"
            onClick={() => store.patchArtifactsPage({ editing: editing ? undefined : { artifactId: doc.id, name: doc.name, content: doc.content } })}
          >
            ✎ Edit
          </button>
        ) : (
          <button type="button" title="Open the chat this artifact belongs to — editing happens there" onClick={() => openArtifactChat(store, chat.id)}>
            Open its chat to edit
          </button>
        )}
      </div>
      {onShelf && page.attachOpen === doc.id && <AttachList store={store} doc={doc} />}
      {page.sectionsFor === doc.id && (
        <SectionsBox
          store={store}
          chatId={chat.id}
          artifact={doc}
          documents={tools.documents ?? windowChatOf(store)?.documents}
          picked={page.sectionsPicked ?? []}
          onPicked={(titles) => store.patchArtifactsPage({ sectionsPicked: titles })}
          onClose={() => store.patchArtifactsPage({ sectionsFor: undefined, sectionsPicked: undefined })}
        />
      )}
      <Collections store={store} chatId={chat.id} doc={doc} known={stats.collections} />
      {editing ? (
        <Editor store={store} chatId={chat.id} doc={doc} editing={editing} />
      ) : (
        <div className="library-content">
          <Md text={shownMarkdown(doc.content)} />
        </div>
      )}
    </div>
  );
}

function AttachList({ store, doc }: { store: FrameStore; doc: Artifact }) {
  const state = useFrame(store);
  return (
    <div className="library-attach">
      <p>Attach “{doc.name}” to chats. One document, many chats — editing it here reaches all of them.</p>
      {attachableChats(state.conversations).map((c) => {
        const on = isAttached(c, doc.id);
        const number = chatNumberLabel(c);
        return (
          <button key={c.id} type="button" role="checkbox" aria-checked={on} className="library-attach-row" onClick={() => void toggleAttachment(store, c.id, doc.id)}>
            <span className="library-check">{on ? '✓' : ''}</span>
            {c.title || 'Untitled'}
            {number ? ` · ${number}` : ''}
          </button>
        );
      })}
    </div>
  );
}

const NEW_COLLECTION = '\u0000new';

function Collections({ store, chatId, doc, known }: { store: FrameStore; chatId: string; doc: Artifact; known: string[] }) {
  const present = doc.collections ?? [];
  const offered = known.filter((n) => !present.includes(n));
  const add = (name: string) => void changeArtifact(store, chatId, doc.id, (a) => addCollection(a, name));
  return (
    <div className="library-collections">
      {present.map((name) => (
        <span key={name} className="library-chip">
          {name}
          <button type="button" title={`Remove from ${name}`} onClick={() => void changeArtifact(store, chatId, doc.id, (a) => removeCollection(a, name))}>
            <span aria-hidden="true">×</span>
          </button>
        </span>
      ))}
      <select
        aria-label="Add to collection"
        value=""
        onChange={(e) => {
          const choice = e.target.value;
          if (choice === NEW_COLLECTION) {
            const typed = window.prompt('New collection name');
            if (typed !== null) add(typed);
          } else if (choice) add(choice);
        }}
      >
        <option value="">+ Add to collection…</option>
        {offered.map((n) => (
          <option key={n} value={n}>
            {n}
          </option>
        ))}
        <option value={NEW_COLLECTION}>New collection…</option>
      </select>
    </div>
  );
}

function Editor({ store, chatId, doc, editing }: { store: FrameStore; chatId: string; doc: Artifact; editing: { artifactId: string; name: string; content: string } }) {
  const patch = (fields: Partial<typeof editing>) => store.patchArtifactsPage({ editing: { ...editing, ...fields } });
  return (
    <div className="library-editor">
      <input aria-label="Name" value={editing.name} onChange={(e) => patch({ name: e.target.value })} />
      <textarea aria-label="Content" value={editing.content} onChange={(e) => patch({ content: e.target.value })} />
      <div className="library-measure">
        {wordsAndTokens(editing.content)}
        {editing.content !== doc.content ? ' · unsaved' : ''}
      </div>
      <button
        type="button"
        onClick={() => {
          void changeArtifact(store, chatId, doc.id, (a) => editShelfDocument(a, editing.name, editing.content, Date.now()));
          store.patchArtifactsPage({ editing: undefined });
        }}
      >
        Save
      </button>
      <button type="button" onClick={() => store.patchArtifactsPage({ editing: undefined })}>
        Cancel
      </button>
    </div>
  );
}
