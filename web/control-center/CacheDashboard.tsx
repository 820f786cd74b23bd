import { useState } from 'react';
import { barTip, cacheRows, cacheStateText, type CacheFigures } from './cache-view';
import { Rows } from './fields';
import { formatCount } from '../common/format';

const CACHE_BLOCK_TIP =
  'Held by the provider, so the NEXT send bills this at the cheaper cached rate. Stability is what matters here — changing it costs, appending to it is nearly free.';
const FREE_FRESH_TIP =
  'Not in the cache, so the NEXT send bills it at the full input rate — as will every send after that. This is the volatile tail — recall, merge notes, search results — which sits after the transcript and therefore changes every turn. Smaller is always better.';
const FREE_COLD_TIP =
  'The cache is past its safe window, so the WHOLE context is full price on the next send. Compacting now costs the least, because there is nothing left to lose.';
const HOLD_TIP =
  'Hold to see the LAST send instead: what it read from cache vs. what it wrote into the cache. Release to go back to what the next send will cost.';

/** "⚡ Cache next send": the state, the bricks of the last prompt by zone, the legend and the rows. */
export function CacheDashboard({ figures: f, now, extra }: { figures: CacheFigures; now: number; extra?: React.ReactNode }) {
  const [lastView, setLastView] = useState(false);
  const written = f.sums.written;
  const canHold = f.cachedKnown && written > 0;
  const showLast = lastView && canHold;
  return (
    <section className="cc-section cc-cache">
      <h3 className={f.fresh ? 'fresh' : 'cold'}>
        ⚡ Cache next send <span className="cc-state">{cacheStateText(f)}</span>
      </h3>
      {f.bricks.length > 0 && (
        <div className={`cc-bricks${showLast ? ' last-send' : ''}`} title={barTip(f.fresh, written)}>
          {f.bricks.map((b, i) => (
            <span key={i} className={`cc-brick zone-${b.zone}`} style={{ flexGrow: Math.max(1, b.tokens) }} title={b.tip} />
          ))}
        </div>
      )}
      <div className="cc-legend">
        {showLast ? (
          <>
            <span className="cc-tense">last send</span>
            <span className="zone-cached" title={`The last request served this from cache — already there, billed at the cached rate (${formatCount(f.sums.read)} tokens).`}>
              Read
            </span>
            <span
              className="zone-written"
              title={`The last request sent this at full input price and the provider cached it (${formatCount(written)} tokens). Normal right after an edit, a new artifact, or a model switch. If it keeps reappearing on a warm cache, something near the front of the prompt is changing every turn.`}
            >
              Written
            </span>
            <span className="zone-tail" title={`Never cached at all (${formatCount(f.sums.free)} tokens) — the volatile tail after the transcript, or the whole prompt once the safe window has passed.`}>
              Not cached
            </span>
          </>
        ) : (
          <>
            <span className="cc-tense">{f.fresh ? 'next send' : 'cache expired'}</span>
            {f.fresh && (
              <span className="zone-cached" title={canHold ? `${CACHE_BLOCK_TIP} Hover ⏱ to see how much of it the last send wrote rather than read (${formatCount(written)}).` : CACHE_BLOCK_TIP}>
                Cache block
              </span>
            )}
            <span className="zone-tail" title={f.fresh ? FREE_FRESH_TIP : FREE_COLD_TIP}>
              Free block
            </span>
          </>
        )}
        {canHold && (
          <button
            type="button"
            className="cc-hold"
            title={HOLD_TIP}
            onMouseEnter={() => setLastView(true)}
            onMouseLeave={() => setLastView(false)}
            onFocus={() => setLastView(true)}
            onBlur={() => setLastView(false)}
          >
            <span aria-hidden="true">⏱</span>
          </button>
        )}
        {extra}
      </div>
      <Rows rows={cacheRows(f, now)} />
    </section>
  );
}
