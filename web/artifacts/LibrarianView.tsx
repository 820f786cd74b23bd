import { useState } from 'react';
import type { FrameStore } from '../store/frame-store';
import { formatWhen } from '../common/time';
import type { Conversation } from '../storage/records';
import ModelPicker from '../chat/ModelPicker';
import { artifactsOf, type Artifact, type LibrarianEntry } from '../storage/artifact-rules';
import { usePanelTools } from '../chat/artifacts/panel-tools';
import { diffRowText, foldedDiff, inFlightLine } from './view-rules';
import { plural } from '../store/chat-lists';

export const NO_CHAT_TEXT = 'The librarian works per chat — open a chat to see its artifact ledger, held edits, and settings.';
const NOTE =
  'The librarian is the single point of control for artifact writes — every create, revision, rename, hide, and codex append a reply makes flows through it, and when two parallel heads edit the same artifact it holds the late edit verbatim instead of letting it overwrite. Everything it does lands in the ledger below.';
const NO_HELD =
  "None. When two heads edit the same artifact concurrently, the late edit is held here verbatim (nothing overwritten, nothing lost) until it's merged — by the next chat turn, by Merge now, or automatically if auto-merge is on.";

/** The artifacts panel's "⚙ Advanced" view: the librarian's model, what is being written, held edits and the ledger. */
export function LibrarianView({ store, chat }: { store: FrameStore; chat: Conversation | undefined }) {
  if (!chat) return <p className="librarian-empty">{NO_CHAT_TEXT}</p>;
  return (
    <div className="librarian-view">
      <p className="librarian-note">{NOTE}</p>
      <LibrarianSettings store={store} chat={chat} />
      <InFlight store={store} chatId={chat.id} />
      <HeldEdits chat={chat} />
      <Ledger rows={chat.librarianLog ?? []} />
    </div>
  );
}

function LibrarianSettings({ store, chat }: { store: FrameStore; chat: Conversation }) {
  const settings = store.state.settings;
  const override = (settings.librarianModel ?? '').trim();
  return (
    <section className="librarian-section">
      <h4>⚙ Settings</h4>
      <label className="librarian-field">
        Librarian model
        <small> used for its model-backed tasks (Merge now / auto-merge) — a cheap task model is ideal; all the intelligence stays with the chat model</small>
      </label>
      <ModelPicker
        value={override || chat.model || settings.model}
        onChange={(id) => void store.setSetting('librarianModel', id)}
        liveModels={store.state.liveModels}
        fableArmed={settings.fableArmed}
        hasOrKey={settings.openrouterEnabled !== false && Boolean(settings.openrouterApiKey)}
      />
      {override && (
        <button type="button" title="Clear the librarian-model override and fall back to the chat's model" onClick={() => void store.setSetting('librarianModel', '')}>
          Use chat model instead
        </button>
      )}
      <p className="librarian-hint">
        Held edits merge <strong>automatically</strong>: a background call with the model above fires the moment an edit is held. If that call fails, the edit stays held and the
        next chat turn merges it instead — nothing waits on you, nothing is lost.
      </p>
    </section>
  );
}

function InFlight({ store, chatId }: { store: FrameStore; chatId: string }) {
  const streaming = (store.state.generations[chatId] ?? []).filter((g) => g.status === 'streaming');
  if (!streaming.length) return null;
  return (
    <section className="librarian-section">
      <h4>● In flight</h4>
      {streaming.map((g) => (
        <div key={g.id} className="librarian-flight">
          {inFlightLine(g)}
        </div>
      ))}
    </section>
  );
}

function HeldEdits({ chat }: { chat: Conversation }) {
  const held = artifactsOf(chat.artifacts).filter((a) => a.pending?.length);
  return (
    <section className="librarian-section">
      <h4>⑂ Held parallel edits</h4>
      {held.length === 0 ? <p>{NO_HELD}</p> : held.map((a) => <HeldArtifact key={a.id} chatId={chat.id} artifact={a} />)}
    </section>
  );
}

function HeldArtifact({ chatId, artifact }: { chatId: string; artifact: Artifact }) {
  const { librarian } = usePanelTools();
  const [started, setStarted] = useState(false);
  const merging = started || Boolean(librarian?.isMerging(artifact.id));
  const pending = artifact.pending ?? [];
  const merge = () => {
    if (!librarian) return;
    setStarted(true);
    void librarian.mergeHeldEdits(chatId, artifact.name).finally(() => setStarted(false));
  };
  return (
    <div className="librarian-held" data-artifact={artifact.id}>
      <div className="librarian-held-head">
        <strong>{artifact.name}</strong> — {plural(pending.length, 'held edit')}
        <button
          type="button"
          disabled={merging || !librarian}
          title="Unify the current version and the held edit(s) into one master revision now, using the librarian model. The prior version is snapshotted to history."
          onClick={merge}
        >
          {merging ? 'Merging…' : 'Merge now'}
        </button>
      </div>
      {pending.map((edit, i) => (
        <details key={`${edit.at}-${i}`} className="librarian-edit">
          <summary>
            held edit {i + 1}
            {edit.head ? ` · head ${edit.head}` : ''} · {formatWhen(edit.at)} · {edit.content.length} ch{' '}
            <button
              type="button"
              disabled={!librarian}
              title="Drop this held edit WITHOUT merging. It's snapshotted into the artifact's version history first — never lost."
              onClick={(e) => {
                e.preventDefault();
                void librarian?.dismissHeldEdit(chatId, artifact.id, i);
              }}
            >
              dismiss
            </button>
          </summary>
          <pre className="librarian-diff">
            {foldedDiff(artifact.content, edit.content).map((row, k) => (
              <div key={k} className={`diff-${row.type}`}>
                {diffRowText(row)}
              </div>
            ))}
          </pre>
        </details>
      ))}
    </div>
  );
}

function Ledger({ rows }: { rows: readonly LibrarianEntry[] }) {
  return (
    <section className="librarian-section">
      <h4>📖 Ledger</h4>
      <p>Every artifact action the librarian performed in this chat, newest first.</p>
      {rows.length === 0 ? (
        <p>Nothing yet — it fills in as replies create and revise artifacts.</p>
      ) : (
        <ol className="librarian-ledger">
          {[...rows].reverse().map((row, i) => (
            <li key={`${row.at}-${i}`}>
              <span className="ledger-time">{formatWhen(row.at)}</span> <span className="ledger-action">{row.action}</span> <span className="ledger-name">{row.name}</span>
              {row.added ? ` +${row.added}` : ''}
              {row.removed ? ` −${row.removed}` : ''}
              {row.head ? ` · head ${row.head}` : ''}
              {row.detail ? ` — ${row.detail}` : ''}
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
