import { useEffect, useState } from 'react';
import { copyText } from '../../platform/clipboard';
import { loadWireTrace } from '../../storage';
import { analyzeWireTrace } from '../../providers/wire-summary';
import type { WireRecord, WireTrace } from '../../providers/wire-trace';
import { wireSummaryRows } from './layer-rules';

type Loaded = { state: 'loading' } | { state: 'missing' } | { state: 'found'; record: WireRecord };

export type LoadWireRecord = (id: string) => Promise<WireRecord | undefined>;

const loadStored: LoadWireRecord = async (id) => (await loadWireTrace(id)) as WireRecord | undefined;

function download(name: string, text: string): void {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], { type: 'application/json;charset=utf-8' }));
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 0);
}

function WireCallView({ label, trace }: { label: string; trace: WireTrace }) {
  const summary = analyzeWireTrace(trace);
  return (
    <div className="wire-call">
      <div className="layer-label">
        {label} · {trace.transport} · {trace.model} · ended: {trace.ended ?? '?'}
      </div>
      <table className="layer-table">
        <tbody>
          {wireSummaryRows(trace, summary).map(([k, v]) => (
            <tr key={k}>
              <th>{k}</th>
              <td>{v}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <details>
        <summary>Every field the host sent ({summary.fields.length})</summary>
        <div className="wire-scroll">
          <table className="layer-table">
            <thead>
              <tr>
                <th>field</th>
                <th>frames</th>
                <th>filled</th>
                <th>first</th>
                <th>last</th>
                <th>example</th>
              </tr>
            </thead>
            <tbody>
              {summary.fields.map((f) => (
                <tr key={f.path}>
                  <td>
                    <code>{f.path}</code>
                  </td>
                  <td>{f.n}</td>
                  <td>{f.filled}</td>
                  <td>{f.firstMs ?? '—'}</td>
                  <td>{f.lastMs ?? '—'}</td>
                  <td>{f.sample ?? '—'}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </details>
      {trace.attempts.map((a, i) => (
        <details key={i}>
          <summary>
            Attempt {i + 1}: {a.status ?? 'no response'} · {a.lines.length} lines{a.errorBody !== undefined ? ' · error body kept' : ''}
          </summary>
          <div className="layer-label">request — exactly as sent, key removed. This is the full prompt after the app assembled it.</div>
          <pre className="wire-lines">{JSON.stringify({ url: a.url, headers: a.requestHeaders, body: a.requestBody }, null, 2)}</pre>
          <div className="layer-label">response headers</div>
          <pre className="wire-lines">{JSON.stringify(a.responseHeaders ?? {}, null, 2)}</pre>
          {a.errorBody !== undefined && (
            <>
              <div className="layer-label">response body (not a stream)</div>
              <pre className="wire-lines">{a.errorBody || '(empty)'}</pre>
            </>
          )}
          <div className="layer-label">every line received ({a.lines.length}), with its arrival time</div>
          <pre className="wire-lines">{a.lines.map((l) => `${String(l.t).padStart(7)}ms  ${l.line}`).join('\n')}</pre>
        </details>
      ))}
    </div>
  );
}

/** The recorded calls of one turn, read once per wire id. */
export function WireViewer({ wireId, name, load = loadStored }: { wireId?: string; name: string; load?: LoadWireRecord }) {
  const [loaded, setLoaded] = useState<Loaded>({ state: 'loading' });
  useEffect(() => {
    if (!wireId) return;
    let current = true;
    setLoaded({ state: 'loading' });
    load(wireId).then(
      (record) => current && setLoaded(record ? { state: 'found', record } : { state: 'missing' }),
      () => current && setLoaded({ state: 'missing' }),
    );
    return () => {
      current = false;
    };
  }, [wireId, load]);
  if (!wireId) return <p className="layer-empty">No wire record exists for this turn. Recording began with this build; Record holds everything kept before it.</p>;
  if (loaded.state === 'loading') return <p className="layer-empty">Loading…</p>;
  if (loaded.state === 'missing') return <p className="layer-empty">This turn's wire record is kept only on the device that ran it, for its last 30 turns. Open the chat there to see it.</p>;
  const { record } = loaded;
  const exported = () => JSON.stringify({ wireId, calls: record.calls.map((c) => ({ ...c, summary: analyzeWireTrace(c.trace) })) }, null, 1);
  return (
    <div className="wire-viewer">
      <div className="wire-actions">
        <button type="button" onClick={() => download(`lumaro-wire-${name || wireId}.json`, exported())}>
          ⬇ Export this record
        </button>
        <button type="button" onClick={() => void copyText(JSON.stringify(record, null, 1))}>
          Copy JSON
        </button>
      </div>
      {record.calls.map((c, i) => (
        <WireCallView key={i} label={c.label} trace={c.trace} />
      ))}
    </div>
  );
}
