// The Knowledge view: the library rail, an entry with its card, claims,
// document, playbook and agent file, and the capture form that distils a source.

import { useMemo, useState, useSyncExternalStore } from 'react';
import { Md } from '../ui/markdown';
import { errorText } from '../common/format';
import { copyText } from '../platform/clipboard';
import type { Settings } from '../storage/settings';
import type { createKnowledgeCalls } from './distill';
import type { CaptureSession } from './capture-session';
import {
  COVERAGE_MARK, GAP_KIND_NAMES, agentFileName, cleanTranscript, coverageRatio, coverageWarning, findSourceGaps, isEmptyPlaybook, knowledgeLabel, renderAgentFile,
  type KnowledgeDoc,
} from './knowledge-rules';
import './knowledge.css';

type Calls = ReturnType<typeof createKnowledgeCalls>;
type Tab = 'card' | 'claims' | 'document' | 'playbook' | 'agent';

interface Props {
  settings: Settings;
  list: KnowledgeDoc[];
  calls: Calls;
  onSave(doc: KnowledgeDoc): Promise<KnowledgeDoc>;
  /** Writes fields into the document as stored now; nothing when it is gone. */
  onPatch(id: string, fields: Partial<KnowledgeDoc>): Promise<unknown>;
  onDelete(id: string): Promise<void>;
  /** The form's source and its run, which outlive the form. */
  capture: CaptureSession;
}

const SHOWN_GAPS = 6;
const COPIED_MS = 1_600;
export const INCOMPLETE_WARNING = 'This distillation was cut short (output limit or a stalled stream) — it is incomplete. Re-distil before you rely on it.';

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

function EntryView({ doc, settings, calls, onPatch, onDelete }: { doc: KnowledgeDoc } & Omit<Props, 'list'>) {
  const [tab, setTab] = useState<Tab>('card');
  const [busy, setBusy] = useState('');
  const [error, setError] = useState('');
  const [copied, setCopied] = useState(false);
  const ratio = coverageRatio(doc);
  const run = async (label: string, work: () => Promise<Partial<KnowledgeDoc>>) => {
    setBusy(label);
    setError('');
    try {
      await onPatch(doc.id, await work());
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy('');
    }
  };
  const agent = renderAgentFile(doc);
  return (
    <div className="kc-entry">
      <header>
        <span className="kc-label">{knowledgeLabel(doc)}</span> <h2>{doc.source.title}</h2>
        <div className="kc-meta">
          {doc.source.author && <span>{doc.source.author}</span>}
          {doc.source.url && <a href={doc.source.url} target="_blank" rel="noreferrer">source</a>}
          <span>{new Date(doc.createdAt).toLocaleDateString()}</span>
          <span>{plural(doc.skeleton.length, 'claim')}</span>
          <span>{ratio}% of source</span>
          <button type="button" onClick={() => void onDelete(doc.id)}>Delete</button>
        </div>
      </header>
      {doc.incomplete && <div className="kc-warning" role="alert">{INCOMPLETE_WARNING}</div>}
      {ratio < COVERAGE_MARK && <div className="kc-warning">{coverageWarning(ratio)}</div>}
      {error && <div className="kc-error" role="alert">{error}</div>}
      <nav className="kc-tabs">
        {([['card', 'Card'], ['claims', `Claims (${doc.skeleton.length})`], ['document', 'Document'], ['playbook', 'Playbook'], ['agent', 'Agent file']] as [Tab, string][]).map(([id, label]) => (
          <button key={id} type="button" className={tab === id ? 'active' : ''} onClick={() => setTab(id)}>{label}</button>
        ))}
      </nav>
      {tab === 'card' && (doc.card ? (
        <div><p>{doc.card.summary}</p><ul>{doc.card.bullets.map((b, i) => <li key={i}>{b}</li>)}</ul></div>
      ) : (
        <div>
          <p>No card on this entry.</p>
          <button type="button" disabled={!doc.skeleton.length || !!busy} onClick={() => void run('card', async () => ({ card: await calls.writeKnowledgeCard(settings, doc.skeleton) }))}>Generate card</button>
        </div>
      ))}
      {tab === 'claims' && <ol>{doc.skeleton.map((c, i) => <li key={i}>{c}</li>)}</ol>}
      {tab === 'document' && <Md text={doc.document} />}
      {tab === 'playbook' && (doc.playbook ? (isEmptyPlaybook(doc.playbook) ? (
        <p>Nothing actionable in this one — it is argument rather than instructions.</p>
      ) : (
        <div>
          <h3>Set up once</h3><ol>{doc.playbook.setup.map((s, i) => <li key={i}>{s}</li>)}</ol>
          <h3>Then use</h3><ul>{doc.playbook.use.map((s, i) => <li key={i}>{s}</li>)}</ul>
          <h3>The source does not give you</h3><ul>{doc.playbook.missing.map((s, i) => <li key={i}>{s}</li>)}</ul>
        </div>
      )) : (
        <div>
          <p>Pull out the steps: what to set up once, what to use afterwards, and what the source tells you to get but never provides.</p>
          <button type="button" disabled={!doc.skeleton.length || !!busy} onClick={() => void run('playbook', async () => ({ playbook: await calls.buildPlaybook(settings, doc.skeleton) }))}>
            {busy === 'playbook' ? 'Reading the claims…' : 'Build playbook'}
          </button>
        </div>
      ))}
      {tab === 'agent' && (
        <div>
          <div className="kc-agent-head">
            <code>{agentFileName(doc)}</code>
            <button type="button" onClick={() => void copyText(agent).then((ok) => {
              if (!ok) return;
              setCopied(true);
              setTimeout(() => setCopied(false), COPIED_MS);
            })}>{copied ? 'Copied' : 'Copy markdown'}</button>
          </div>
          {!doc.playbook && <p className="kc-note">Build the playbook first — this file is rendered from it, not generated separately, so the two can never disagree.</p>}
          <pre className="kc-agent">{agent}</pre>
        </div>
      )}
    </div>
  );
}

function CaptureForm({ settings, capture, onSave, onDone }: Pick<Props, 'settings' | 'capture' | 'onSave'> & { onDone(doc: KnowledgeDoc): void }) {
  const { title, author, url, content, running, stage, streamed, error } = useSyncExternalStore(capture.subscribe, () => capture.state);
  const cleaned = useMemo(() => cleanTranscript(content), [content]);
  const gaps = useMemo(() => (content.trim() ? findSourceGaps(content) : []), [content]);
  const distil = () => void capture.distil(settings, onSave).then((doc) => doc && onDone(doc));

  return (
    <div className="kc-capture">
      <h2>New document</h2>
      <h3>Turn any source into reusable knowledge</h3>
      <p>Paste a transcript, article, podcast or thread. On YouTube that's Show transcript → select all → copy.</p>
      {error && <div className="kc-error" role="alert">{error}</div>}
      <label>Title<input value={title} disabled={running} onChange={(e) => capture.edit({ title: e.target.value })} /></label>
      <label>Speaker or author<input value={author} disabled={running} onChange={(e) => capture.edit({ author: e.target.value })} /></label>
      <label>Source URL<input value={url} disabled={running} onChange={(e) => capture.edit({ url: e.target.value })} /></label>
      <label>Content<textarea rows={10} value={content} disabled={running} placeholder="Paste your transcript or source text here…" onChange={(e) => capture.edit({ content: e.target.value })} /></label>
      {content.trim() !== '' && (
        <>
          {gaps.length > 0 && (
            <div className="kc-gaps">
              <strong>This source points at {plural(gaps.length, 'thing')} the transcript does not contain</strong>
              <ul>{gaps.slice(0, SHOWN_GAPS).map((g, i) => <li key={i}>{GAP_KIND_NAMES[g.kind]}: “{g.cue}”</li>)}</ul>
              <p>Distil anyway — it still works. Just expect to supply these yourself; they will be listed in the Playbook and the agent file.</p>
            </div>
          )}
          <div className="kc-note">
            {cleaned.cleanChars} characters after cleaning
            {cleaned.droppedTimestamps ? ` · ${cleaned.droppedTimestamps} timestamp lines removed` : ''}
            {cleaned.chapters.length ? ` · ${cleaned.chapters.length} chapters kept` : ''}
          </div>
        </>
      )}
      <div className="kc-explain">
        <strong>One run, three outputs:</strong> Card — a recognition card to find it again. Claims — one line per thing the source asserts. Document — the distillation itself. Not a summary — the document lands near the length of the source, because a specific smoothed away now cannot be recovered without the recording. Two model calls, so expect a wait.
      </div>
      <div className="kc-buttons">
        <button type="button" disabled={running || !cleaned.text} onClick={distil}>
          {stage === 'carding' ? 'Writing the card…' : running ? 'Distilling…' : 'Distill document'}
        </button>
        {running ? (
          <button type="button" onClick={capture.stop}>Stop</button>
        ) : (
          <button type="button" disabled={!title && !author && !url && !content} onClick={capture.clear}>Clear</button>
        )}
      </div>
      <p className="kc-note">Your source is kept, so you can re-distill later.</p>
      {running && streamed && <pre className="kc-stream">{streamed}</pre>}
    </div>
  );
}

export function KnowledgePanel(props: Props) {
  const { list, onDelete } = props;
  const [openId, setOpenId] = useState<string | null>(null);
  const [menu, setMenu] = useState<string | null>(null);
  const open = list.find((d) => d.id === openId);
  return (
    <div className="kc-panel">
      <aside className="kc-rail">
        <button type="button" onClick={() => setOpenId(null)}>New document</button>
        {list.length === 0 ? (
          <div className="kc-empty"><strong>No documents yet</strong><p>Distilled sources will appear here.</p></div>
        ) : list.map((d) => (
          <div key={d.id} className={`kc-item${d.id === openId ? ' active' : ''}`}>
            <button type="button" className="kc-item-main" onClick={() => setOpenId(d.id)}>
              <span className="kc-label">{knowledgeLabel(d)}</span> {d.source.title}
              <small>{plural(d.skeleton.length, 'claim')}{d.source.author ? ` · ${d.source.author}` : ''}</small>
            </button>
            <button type="button" title="More…" onClick={() => setMenu(menu === d.id ? null : d.id)}><span aria-hidden="true">⋯</span></button>
            {menu === d.id && (
              <div className="kc-menu">
                <div>{d.source.title}</div>
                <small>{knowledgeLabel(d)} · {plural(d.skeleton.length, 'claim')}</small>
                <button type="button" onClick={() => {
                  setMenu(null);
                  if (window.confirm(`Delete “${d.source.title}” (${plural(d.skeleton.length, 'claim')})? This cannot be undone.`)) void onDelete(d.id);
                }}>🗑 Delete</button>
              </div>
            )}
          </div>
        ))}
      </aside>
      <section className="kc-main">
        {open ? <EntryView key={open.id} doc={open} {...props} /> : (
          // A run that ends while another document is open leaves it open.
          <CaptureForm {...props} onDone={(doc) => setOpenId((shown) => shown ?? doc.id)} />
        )}
      </section>
    </div>
  );
}
