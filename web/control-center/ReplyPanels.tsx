import type { ReactNode } from 'react';
import type { AppEvent } from '../storage/live-snapshot';
import type { Message } from '../storage/records';
import { Rows } from './fields';
import type { GridItem, Meter, SplitItem } from './reply-view';

const IDLE_TIP = 'Nothing in flight, so these figures are current as of the last completed reply.';
const GENERATING_TIP = "A new reply is streaming — these are still the PREVIOUS reply's numbers, and they'll be replaced when it finishes.";

const WRITING_TIP = 'Parallel writers are running; figures update as sections finish.';

/** What the figures stand for right now: Turbo writers at work, a reply streaming, or nothing in flight. */
function lastReplyState(writing: boolean, generating: boolean): { text: string; tip: string } {
  if (writing) return { text: '🟢 writing', tip: WRITING_TIP };
  if (generating) return { text: '🟢 generating — numbers below are the previous reply', tip: GENERATING_TIP };
  return { text: 'idle', tip: IDLE_TIP };
}

export function LastReply(props: {
  turbo: boolean;
  /** Turbo's parallel writers are running. */
  writing: boolean;
  generating: boolean;
  rows: Parameters<typeof Rows>[0]['rows'];
  split?: SplitItem[];
  replaced?: ReactNode;
}) {
  const shown = lastReplyState(props.writing, props.generating);
  return (
    <section className="cc-section cc-last">
      <h3>
        {props.turbo ? '⚡ Turbo run' : '📊 Last reply'}{' '}
        <span className="cc-state" title={shown.tip}>
          {shown.text}
        </span>
      </h3>
      {props.replaced ?? <Rows rows={props.rows} />}
      {!props.replaced && props.split && (
        <div
          className="cc-split"
          title="Estimated token costs for this reply, including thinking. Saved rates are used when available. Other / rate difference reconciles these estimates to the reported total; it can include search fees or different host rates."
        >
          {props.split.map((s) => (
            <span key={s.text} title={s.tip}>
              {s.text}
            </span>
          ))}
        </div>
      )}
    </section>
  );
}

const SPEED_TIP =
  "Output tokens per second since the first token arrived — our own measurement, updated ~10x/sec. The picker's Tok/s column is OpenRouter's published p50 for the host and has proven unreliable; this is what you are actually getting.";
const LATENCY_TIP =
  'Time to first token (queue + cold start + prefill), then the longest gap between chunks so far. A large max gap with a healthy average is a BURSTY host — it sprints, stalls, sprints again — which a single average rate hides completely.';
const SERVING_TIP =
  'The host OpenRouter reports for THIS request, alongside the host you pinned. They should match — pins are sent with allow_fallbacks:false, so a mismatch is a real finding worth reporting, not a routing nicety.';

export function LiveMeter({ meter: m }: { meter: Meter }) {
  return (
    <section className={`cc-section cc-live${m.stalled ? ' stalled' : ''}`}>
      <h3>
        {m.heading}{' '}
        <span className="cc-state" title="Measured here from the stream itself, not reported by the provider.">
          {m.state}
        </span>
      </h3>
      <div className="cc-rows">
        <div className="cc-row" title={SPEED_TIP}>
          <span className="cc-label">Speed</span>
          <span className="cc-value">{m.speed}</span>
          <span className="cc-note">{m.out}</span>
        </div>
        {m.latency && (
          <div className="cc-row" title={LATENCY_TIP}>
            <span className="cc-label">Latency</span>
            <span className="cc-value">{m.latency.first}</span>
            <span className={`cc-note${m.latency.gapBad ? ' bad' : ''}`}>{m.latency.gap}</span>
          </div>
        )}
        {m.serving && (
          <div className="cc-row" title={SERVING_TIP}>
            <span className="cc-label">Serving</span>
            <span className="cc-value">{m.serving.route}</span>
            <span className={`cc-note${m.serving.mismatch ? ' bad' : ''}`}>{m.serving.pin}</span>
          </div>
        )}
      </div>
    </section>
  );
}

export function Details(props: { reply: Message | undefined; grid: GridItem[] | undefined; turbo?: ReactNode; events: readonly AppEvent[] }) {
  return (
    <details className="cc-section cc-details">
      <summary>🔍 Details — performance & events</summary>
      <h4>⚡ Performance — last reply</h4>
      {props.turbo ??
        (props.grid ? (
          <div className="cc-grid">
            {props.grid.map((g) => (
              <div key={g.label} className={g.bad ? 'bad' : undefined} title={g.tip}>
                <span className="cc-label">{g.label}</span>
                <span className="cc-value">{g.value}</span>
              </div>
            ))}
          </div>
        ) : (
          <p className="cc-empty">No completed reply yet to measure.</p>
        ))}
      <p className="cc-hint">
        Slow with a high time-to-first-token = queue/cold-start (idle, not billed). Slow with a low rate or big stalls = Venice load/throttle. Both are server-side — if these read fine but it <em>feels</em> slow, that's display, not the API.
      </p>
      <h4>Recent events</h4>
      {props.events.length ? (
        <ul className="cc-events">
          {[...props.events].reverse().map((e, i) => (
            <li key={`${e.ts}-${i}`}>
              <span className="cc-time">{new Date(e.ts).toLocaleTimeString()}</span> <span className={`cc-tag ev-${e.type}`}>{e.type}</span> {e.detail}
            </li>
          ))}
        </ul>
      ) : (
        <p className="cc-empty">No events yet.</p>
      )}
      <p className="cc-hint">
        This is mirrored to <code>live.json</code> in the app-data folder for external monitoring.
      </p>
    </details>
  );
}
