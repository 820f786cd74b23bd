import type { AgentEditorState } from '../store/artifact-views';
import type { FrameStore } from '../store/frame-store';
import type { Conversation } from '../storage/records';
import type { Artifact } from '../storage/artifact-rules';
import { addLineCritique, canApply, emptyAgentNotes, removeLineCritique } from './agent-notes';
import { usePanelTools } from '../chat/artifacts/panel-tools';

const HINT = "Click a line to critique it, and/or write an overall instruction. The agent sees only this doc + your notes — not the chat — so it's cheap.";
const INSTRUCTION_PLACEHOLDER = 'Overall instruction (optional) — e.g. “tighten everything; keep the /// background lines”';

interface Props {
  store: FrameStore;
  chat: Conversation;
  artifact: Artifact;
  notes: AgentEditorState;
}

/** Opens the agent editor on the artifact with empty notes, in place of its view. */
export const openAgentEditor = (store: FrameStore, artifactId: string) =>
  store.patchArtifactPanel({ agentFor: artifactId, agent: emptyAgentNotes(), editing: undefined, selectedId: artifactId });

/** The agent editor over the shown document: line critiques and an instruction, then the proposal to review. */
export function AgentEditor({ store, chat, artifact, notes }: Props) {
  const { documents } = usePanelTools();
  const isOpen = () => store.state.artifactPanel.agentFor === artifact.id && store.state.artifactPanel.agent;
  // Read at the time of each change: a reply may land while the agent runs.
  const patch = (change: Partial<AgentEditorState>) => {
    const current = isOpen();
    if (current) store.patchArtifactPanel({ agent: { ...current, ...change } });
  };
  const close = () => store.patchArtifactPanel({ agentFor: undefined, agent: undefined });

  const apply = async () => {
    if (!documents || !canApply(notes)) return;
    patch({ running: true });
    const proposal = await documents.runAgentEdit(chat.id, artifact.id, {
      instruction: notes.instruction,
      critiques: notes.critiques,
      ...(notes.withSummary && chat.summary ? { summary: chat.summary } : {}),
    });
    patch(proposal === undefined ? { running: false } : { running: false, proposal });
  };

  const accept = async (content: string) => {
    if (!documents) return;
    await documents.acceptAgentEdit(chat.id, artifact.id, content);
    close();
  };

  return (
    <div className="agent-editor">
      <div className="agent-editor-head">
        <strong>🤖 Edit “{artifact.name}” with agent</strong>
        <button type="button" title="Close editor" onClick={close}>
          <span aria-hidden="true">✕</span>
        </button>
      </div>
      {notes.proposal !== undefined ? (
        <>
          <p>Proposed edit — review and tweak, then Accept to replace the artifact.</p>
          <textarea aria-label="Proposed edit" value={notes.proposal} onChange={(e) => patch({ proposal: e.target.value })} />
          <div className="agent-editor-actions">
            <button type="button" onClick={() => void accept(notes.proposal!)}>
              ✓ Accept
            </button>
            <button type="button" onClick={() => patch({ proposal: undefined })}>
              ↩ Back to notes
            </button>
            <button type="button" onClick={close}>
              Discard
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="agent-editor-hint">{HINT}</p>
          <NumberedLines content={artifact.content} notes={notes} patch={patch} />
          <textarea
            aria-label="Overall instruction"
            placeholder={INSTRUCTION_PLACEHOLDER}
            value={notes.instruction}
            onChange={(e) => patch({ instruction: e.target.value })}
          />
          {chat.summary && (
            <label className="agent-editor-summary">
              <input type="checkbox" checked={notes.withSummary} onChange={(e) => patch({ withSummary: e.target.checked })} />
              Give the agent the story summary for context (slightly pricier)
            </label>
          )}
          <div className="agent-editor-actions">
            <button type="button" disabled={!documents || !canApply(notes)} onClick={() => void apply()}>
              {notes.running ? 'Editing…' : '✦ Apply with agent'}
            </button>
            <button type="button" onClick={close}>
              Cancel
            </button>
          </div>
        </>
      )}
    </div>
  );
}

function NumberedLines({ content, notes, patch }: { content: string; notes: AgentEditorState; patch: (change: Partial<AgentEditorState>) => void }) {
  const editing = notes.critiquing;
  const store = (line: number, text: string) => patch({ critiques: addLineCritique(notes.critiques, line, text), critiquing: undefined });
  return (
    <ol className="agent-editor-lines">
      {content.split('\n').map((line, i) => {
        const critique = notes.critiques.find((c) => c.line === i);
        return (
          <li key={i}>
            <button
              type="button"
              className="agent-editor-line"
              onClick={() => patch({ critiquing: { line: i, text: critique?.text ?? '' } })}
            >
              <span className="agent-editor-number">{i + 1}</span> {line}
            </button>
            {editing?.line === i && (
              <div className="agent-editor-critique-input">
                <input
                  autoFocus
                  placeholder="What should change on this line?"
                  value={editing.text}
                  onChange={(e) => patch({ critiquing: { line: i, text: e.target.value } })}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') store(i, editing.text);
                    else if (e.key === 'Escape') patch({ critiquing: undefined });
                  }}
                />
                <button type="button" onClick={() => store(i, editing.text)}>
                  Add
                </button>
                <button type="button" onClick={() => patch({ critiquing: undefined })}>
                  ✕
                </button>
              </div>
            )}
            {critique && (
              <div className="agent-editor-critique">
                📝 {critique.text}
                <button type="button" title="Remove critique" onClick={() => patch({ critiques: removeLineCritique(notes.critiques, i) })}>
                  <span aria-hidden="true">✕</span>
                </button>
              </div>
            )}
          </li>
        );
      })}
    </ol>
  );
}
