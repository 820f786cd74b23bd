import { useState, type ReactNode } from 'react';
import { Md } from '../../ui/markdown';
import { StreamedMarkdown } from '../transcript/StreamedMarkdown';
import { LAYER_TABS, layerEmpty, panelMemory, tabText, type LayerData, type LayerKey } from './layer-rules';
import { WireViewer } from './WireViewer';
import './layers.css';

interface Decision {
  question?: string;
  by?: string;
  verdict?: string;
  confidence?: number;
  ms?: number;
  action?: string;
}

export interface ThinkingPanelProps {
  turnId: string;
  thinking?: string;
  thinkingMs?: number;
  live: boolean;
  passes?: readonly string[];
  decisions?: readonly unknown[];
  record?: ReactNode;
  wireId?: string;
  raw: string;
}

const byText = (by?: string) => (by === 'jev' ? 'Jev' : by === 'rule' ? 'app rule' : 'fallback (Jev unavailable)');

function DecisionsTable({ decisions }: { decisions: readonly unknown[] }) {
  return (
    <table className="layer-table">
      <thead>
        <tr>
          <th>Decision</th>
          <th>By</th>
          <th>Verdict</th>
          <th>What the app did</th>
        </tr>
      </thead>
      <tbody>
        {(decisions as Decision[]).map((d, i) => (
          <tr key={i}>
            <td>{d.question}</td>
            <td>{byText(d.by)}</td>
            <td>
              {d.verdict}
              {d.confidence !== undefined ? ` · ${Math.round(d.confidence * 100)}%` : ''}
              {d.ms !== undefined ? ` · ${d.ms} ms` : ''}
            </td>
            <td>{d.action}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function body(tab: LayerKey, p: ThinkingPanelProps, passes: readonly string[], decisions: readonly unknown[]): ReactNode {
  switch (tab) {
    case 'thinking':
      // Live reasoning grows with every delta: the streamed renderer redoes only the changed tail block.
      if (p.thinking) return p.live ? <StreamedMarkdown text={p.thinking} /> : <Md text={p.thinking} />;
      return <p className="layer-empty">{p.live ? 'No thinking has arrived yet.' : 'This model sent no thinking for this turn.'}</p>;
    case 'decisions':
      return decisions.length ? <DecisionsTable decisions={decisions} /> : <p className="layer-empty">{p.live ? 'No decisions yet on this turn.' : 'The app made no automatic decisions on this turn.'}</p>;
    case 'passes':
      return passes.length ? (
        passes.map((pass, i) => (
          <div key={i} className="layer-pass">
            <div className="layer-label">Attempt {i + 1} — superseded and re-run, kept here, not sent to the model</div>
            <Md text={pass} />
          </div>
        ))
      ) : (
        <p className="layer-empty">Nothing was retried on this turn.</p>
      );
    case 'record':
      return p.record ?? <p className="layer-empty">The record is written when the reply finishes.</p>;
    case 'wire':
      return p.live ? <p className="layer-empty">Recording. The wire opens here when the call ends; the status line above shows the connection live.</p> : <WireViewer wireId={p.wireId} name={p.turnId} />;
    case 'raw':
      return <pre className="layer-raw">{p.raw || '(empty)'}</pre>;
  }
}

/** The layer strip of one reply and, when open, the chosen layer. */
export function ThinkingPanel(p: ThinkingPanelProps) {
  const [view, setView] = useState(() => panelMemory.get(p.turnId) ?? { open: false, tab: 'thinking' as LayerKey });
  const passes = p.passes ?? [];
  const decisions = p.decisions ?? [];
  const data: LayerData = { thinking: p.thinking, decisions, passes, hasRecord: p.record !== undefined, wireId: p.wireId, raw: p.raw, live: p.live };
  const choose = (tab: LayerKey) => {
    const next = view.open && view.tab === tab ? { open: false, tab } : { open: true, tab };
    panelMemory.set(p.turnId, next);
    setView(next);
  };
  return (
    <div className="layers">
      <div className="layer-tabs" role="group" aria-label="Output layers for this reply">
        {LAYER_TABS.map((t) => {
          const empty = layerEmpty(t.key, data);
          return (
            <button key={t.key} type="button" className={`layer-tab${empty ? ' empty' : ''}`} aria-pressed={view.open && view.tab === t.key} title={empty ? `${t.hint} (none for this turn)` : t.hint} onClick={() => choose(t.key)}>
              {tabText(t.key, data)}
            </button>
          );
        })}
        {view.tab === 'thinking' && p.thinking && (
          <span className="layer-count">
            {p.thinking.length.toLocaleString()} chars{p.thinkingMs !== undefined ? ` · ${(p.thinkingMs / 1000).toFixed(1)}s` : ''}
          </span>
        )}
      </div>
      {view.open && <div className="layer-body">{body(view.tab, p, passes, decisions)}</div>}
    </div>
  );
}
