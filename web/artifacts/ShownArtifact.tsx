import { useEffect, useRef, useState } from 'react';
import type { FrameStore } from '../store/frame-store';
import { Md } from '../ui/markdown';
import { shownMarkdown } from '../ui/shown-markdown';
import type { AnvilHost } from '../anvil/anvil-host';
import { ReaderOverlay } from './ReaderOverlay';
import { downloadText } from '../ui/reader-rules';
import { wordsAndTokens } from '../common/text-measure';
import { copyText } from '../platform/clipboard';
import type { Conversation } from '../storage/records';
import { ARTIFACT_KINDS, artifactKind } from '../chat/artifacts/kinds';
import { artifactsOf, reviseArtifact, type Artifact } from '../storage/artifact-rules';
import { AgentEditor, openAgentEditor } from './AgentEditor';
import { safeFileName, withKind } from '../store/artifact-actions';
import { flashDownloaded } from './download-flash';
import { usePanelTools } from '../chat/artifacts/panel-tools';
import { revisionSource } from './view-rules';
import { plural } from '../store/chat-lists';

const MARKDOWN = 'text/markdown;charset=utf-8';
const COPIED_MS = 1_500;
const HISTORY_HINT =
  'Each save keeps the one before it. Restoring brings a version back as the current text and snapshots the current one first — so nothing is lost and you can flip back anytime.';

interface Props {
  store: FrameStore;
  chat: Conversation | undefined;
  artifact: Artifact;
  /** The documents the reader steps through with next and previous. */
  siblings: readonly Artifact[];
  anvil: AnvilHost;
  /** The analysis of one artifact; "✦" shows once the panel passes it. */
  onAnalyze?: (artifactId: string) => void;
}

/** Commits a change of one of the chat's artifacts on the chat as it is now. */
function updateArtifact(store: FrameStore, chatId: string, id: string, change: (a: Artifact) => Artifact): Promise<void> {
  const chat = store.state.conversations.find((c) => c.id === chatId);
  if (!chat || !artifactsOf(chat.artifacts).some((a) => a.id === id)) return Promise.resolve();
  return store.commitConversation({ ...chat, artifacts: (chat.artifacts ?? []).map((a) => (artifactsOf([a]).length && a.id === id ? change(a) : a)) });
}

/** Saves the edited text as the artifact's content; the old text becomes a revision. */
export const editArtifact = (store: FrameStore, chatId: string, id: string, text: string) =>
  updateArtifact(store, chatId, id, (a) => reviseArtifact(a, { content: text }, 'edit', Date.now()));

/** The shown document: its editor, the agent editor, or its tools, text and history. */
export function ShownArtifact({ store, chat, artifact, siblings, anvil, onAnalyze }: Props) {
  const panel = store.state.artifactPanel;
  const [reading, setReading] = useState<string | undefined>();
  // Record-changing tools only for the chat's own documents; a shared one is read here.
  const owned = chat && artifactsOf(chat.artifacts).some((a) => a.id === artifact.id) ? chat : undefined;
  const readingIndex = siblings.findIndex((a) => a.id === reading);
  const read = readingIndex >= 0 ? siblings[readingIndex] : reading === artifact.id ? artifact : undefined;

  let body;
  if (owned && panel.editing?.id === artifact.id) body = <EditBox store={store} chatId={owned.id} id={artifact.id} text={panel.editing.text} />;
  else if (owned && panel.agentFor === artifact.id && panel.agent) body = <AgentEditor store={store} chat={owned} artifact={artifact} notes={panel.agent} />;
  else
    body = (
      <>
        <ToolRow store={store} chatId={owned?.id} artifact={artifact} anvil={anvil} onRead={() => setReading(artifact.id)} onAnalyze={onAnalyze} />
        <div className="artifacts-measure">{wordsAndTokens(artifact.content)}</div>
        <Md text={shownMarkdown(artifact.content)} />
        {owned && <History chatId={owned.id} artifact={artifact} />}
      </>
    );

  return (
    <div className="artifact-view">
      {body}
      {read && (
        <ReaderOverlay
          key={read.id}
          markdown={read.content}
          title={read.name}
          sourceName={artifactKind(read.kind)?.label}
          position={readingIndex >= 0 ? `${readingIndex + 1} / ${siblings.length}` : undefined}
          onClose={() => setReading(undefined)}
          onPrevious={readingIndex > 0 ? () => setReading(siblings[readingIndex - 1].id) : undefined}
          onNext={readingIndex >= 0 && readingIndex < siblings.length - 1 ? () => setReading(siblings[readingIndex + 1].id) : undefined}
        />
      )}
    </div>
  );
}

function EditBox({ store, chatId, id, text }: { store: FrameStore; chatId: string; id: string; text: string }) {
  return (
    <>
      <textarea aria-label="Artifact text" value={text} onChange={(e) => store.patchArtifactPanel({ editing: { id, text: e.target.value } })} />
      <div className="artifacts-measure">{wordsAndTokens(text)}</div>
      <div className="artifact-edit-actions">
        <button
          type="button"
          onClick={() => {
            void editArtifact(store, chatId, id, text);
            store.patchArtifactPanel({ editing: undefined });
          }}
        >
          Save
        </button>
        <button type="button" onClick={() => store.patchArtifactPanel({ editing: undefined })}>
          Cancel
        </button>
      </div>
    </>
  );
}

interface ToolRowProps {
  store: FrameStore;
  /** The owning chat; absent for a workspace-shared document, which offers only the reading tools. */
  chatId: string | undefined;
  artifact: Artifact;
  anvil: AnvilHost;
  onRead(): void;
  onAnalyze?: (artifactId: string) => void;
}

function ToolRow({ store, chatId, artifact, anvil, onRead, onAnalyze }: ToolRowProps) {
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);
  const sectionsOpen = store.state.artifactPanel.sectionsFor === artifact.id;

  const copy = () => {
    void copyText(artifact.content).then((ok) => {
      if (!ok) return;
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    });
  };

  return (
    <div className="artifact-tools">
      {chatId && (
        <select
          title="Content type — sets how the model is told to treat this artifact"
          value={artifact.kind ?? ''}
          onChange={(e) => void updateArtifact(store, chatId, artifact.id, (a) => withKind(a, e.target.value))}
        >
          <option value="">— type —</option>
          {ARTIFACT_KINDS.map((k) => (
            <option key={k.key} value={k.key}>
              {k.icon} {k.label}
            </option>
          ))}
        </select>
      )}
      <button type="button" title="Focus read — open this document fullscreen for distraction-free reading" onClick={onRead}>
        <span aria-hidden="true">⛶</span>
      </button>
      <button type="button" title="Send to the Anvil — preview this document in the second window" onClick={() => void anvil.sendToAnvil(artifact)}>
        <span aria-hidden="true">◈</span>
      </button>
      {chatId && onAnalyze && (
        <button type="button" title="Analyze — cheap roll-up SUMMARY of this doc, written by a model, saved as a new Indexed artifact" onClick={() => onAnalyze(artifact.id)}>
          <span aria-hidden="true">✦</span>
        </button>
      )}
      {chatId && (
        <button
          type="button"
          className={sectionsOpen ? 'active' : ''}
          aria-pressed={sectionsOpen}
          title="Sections — split this doc into parts, or extract the parts you want VERBATIM (no model, nothing paraphrased)"
          onClick={() => store.patchArtifactPanel(sectionsOpen ? { sectionsFor: undefined } : { sectionsFor: artifact.id, sectionsPicked: [] })}
        >
          <span aria-hidden="true">⑃</span>
        </button>
      )}
      {chatId && (
        <button
          type="button"
          title="Edit with a lightweight agent (cheap — it sees only this doc + your notes)"
          onClick={() => openAgentEditor(store, artifact.id)}
        >
          <span aria-hidden="true">🤖</span>
        </button>
      )}
      <button type="button" title="Copy to clipboard" onClick={copy}>
        <span aria-hidden="true">{copied ? '✓' : '⧉'}</span>
      </button>
      <button
        type="button"
        title="Download artifact as .md"
        onClick={() => {
          downloadText(safeFileName(artifact.name, '.md'), artifact.content, MARKDOWN);
          flashDownloaded(store);
        }}
      >
        <span aria-hidden="true">⤓</span>
      </button>
      {chatId && (
        <button type="button" title="Edit artifact (snip the fat)" onClick={() => store.patchArtifactPanel({ editing: { id: artifact.id, text: artifact.content }, agentFor: undefined })}>
          <span aria-hidden="true">✎</span>
        </button>
      )}
    </div>
  );
}

function History({ chatId, artifact }: { chatId: string; artifact: Artifact }) {
  const { librarian } = usePanelTools();
  const revisions = artifact.revisions ?? [];
  if (!revisions.length) return null;
  return (
    <details className="artifact-history">
      <summary>⟲ {plural(revisions.length, 'earlier version')}</summary>
      <p className="artifact-history-hint">{HISTORY_HINT}</p>
      {revisions.map((rev, i) => (
        <details key={`${rev.at}-${i}`} className="artifact-revision">
          <summary>
            v{i + 1} · {revisionSource(rev.by)} · {new Date(rev.at).toLocaleString()}
            {rev.name !== artifact.name && (
              <span className="artifact-revision-name" title="Title at the time">
                {' '}
                · {rev.name}
              </span>
            )}{' '}
            <button
              type="button"
              disabled={!librarian}
              title="Make this version the current text (reversible)"
              onClick={(e) => {
                e.preventDefault();
                void librarian?.restoreRevision(chatId, artifact.id, i);
              }}
            >
              ↩ Restore
            </button>
          </summary>
          <pre className="artifact-revision-text">{rev.content}</pre>
        </details>
      ))}
    </details>
  );
}
