import type { FrameState, FrameStore } from '../../store/frame-store';
import { useFrame } from '../../store/use-frame';
import { formatCount } from '../../common/format';
import type { Conversation } from '../../storage/records';
import { artifactPromptParts } from '../artifacts/reply-artifacts';
import { chatDocuments, splitDocuments, type DocumentSplit } from '../generation/reference-documents';
import type { PromptParts } from '../generation/request-messages';
import './analysis.css';
import { builtInSegments, referenceSentThisTurn, rowTokens, wholeRequest } from './built-in-segments';
import { CustomSegments } from './CustomSegments';
import { PromptAnalysisSwitch } from './PromptAnalysisSwitch';

/** The chat's documents as the request assembly sees them: its own, its shelf's and the Library's. */
function documentsOf(state: FrameState, chat: Conversation): DocumentSplit {
  const shelf = state.folders.find((f) => f.id === chat.folderId)?.sharedArtifacts ?? [];
  const library = state.conversations.find((c) => c.library)?.artifacts ?? [];
  return splitDocuments(chatDocuments(chat, shelf, library).documents, state.settings);
}

const tok = (n: number) => `~${formatCount(n)} tok`;

function Bar({ label, value, total }: { label: string; value: number; total: number }) {
  return (
    <div className="analysis-bar">
      <span>{label}</span>
      <span className="analysis-track">
        <span className="analysis-fill" style={{ width: `${total ? (value / total) * 100 : 0}%` }} />
      </span>
      <span>{tok(value)}</span>
    </div>
  );
}

export interface PromptAnalysisProps {
  store: FrameStore;
  chatId: string;
  onClose(): void;
  /** Planning armed for the next message. */
  planning?: boolean;
  /** Texts of the artifact and codex features; those of the chat's next plain message when not given. */
  parts?: PromptParts;
}

/** Every system-level note the app sends for the chat, its custom segments, the documents going out and the size of a turn. */
export function PromptAnalysisView({ store, chatId, onClose, planning, parts }: PromptAnalysisProps) {
  const state = useFrame(store);
  const chat = state.conversations.find((c) => c.id === chatId);
  if (!chat) return null;
  const documents = documentsOf(state, chat);
  parts ??= artifactPromptParts(chat, state.settings, {});
  const rows = builtInSegments(chat, state.settings, { planning, documents, parts });
  const sent = referenceSentThisTurn(chat, documents);
  const whole = wholeRequest(chat, state.settings, documents, parts);
  const nothingSent = !sent.full.length && !sent.index.length && !sent.summary;
  return (
    <section className="prompt-analysis" aria-label="System prompt">
      <header className="analysis-head">
        <h2>🧾 System prompt</h2>
        <button type="button" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </header>
      <PromptAnalysisSwitch store={store} chatId={chatId} />

      <h3>🧾 What we send — built in</h3>
      <p className="analysis-note">
        Every system-level note the app adds on its own, and whether it's active in THIS chat right now. Most have a real toggle elsewhere (linked below) — this is a transparency view, not a second control surface. A couple of things (live web search, a just-nudged dial's ramp note) only exist for the one turn they apply to, so they're left out here.
      </p>
      {rows.map((r) => (
        <details key={r.id} className={`builtin-row${r.on ? ' on' : ''}`} data-row={r.id}>
          <summary>
            <span className="analysis-dot">{r.on ? '●' : '○'}</span>
            <span className="builtin-label">{r.label}</span>
            <span className="segment-size">{r.on ? tok(rowTokens(r)) : 'off'}</span>
          </summary>
          <pre className="analysis-text">{r.content || '(empty)'}</pre>
          {r.hint && <p className="analysis-note">{r.hint}</p>}
        </details>
      ))}

      <CustomSegments store={store} chatId={chatId} />

      <h3>📎 Reference sent this turn</h3>
      <p className="analysis-note">Artifacts as they actually go out right now — not everything saved. An artifact that is disabled, or on-demand and not currently recalled, is listed under the index instead of in full.</p>
      {nothingSent && <p className="analysis-empty">No reference material is being sent.</p>}
      {sent.full.map((d, i) => (
        <div key={i} className="reference-row">
          <span>
            {d.name}
            {d.recalled ? ' (recalled)' : ''}
          </span>
          <span className="segment-size">{tok(d.tokens)}</span>
        </div>
      ))}
      {sent.index.length > 0 && (
        <details className="reference-row">
          <summary>
            On-demand index ({sent.index.length}) <span className="segment-size">index lines only</span>
          </summary>
          <pre className="analysis-text">{sent.index.join('\n')}</pre>
        </details>
      )}
      {sent.summary && (
        <details className="reference-row">
          <summary>
            Compaction summary <span className="segment-size">{tok(sent.summary.tokens)}</span>
          </summary>
          <pre className="analysis-text">{sent.summary.text}</pre>
        </details>
      )}

      <h3>Σ Whole request</h3>
      <Bar label="Prefix (the cache block)" value={whole.prefix} total={whole.total} />
      <Bar label={`Conversation (${whole.liveMessages} live msgs)`} value={whole.conversation} total={whole.total} />
      <p className="analysis-total">Total ≈ {formatCount(whole.total)} tokens per turn</p>
    </section>
  );
}
