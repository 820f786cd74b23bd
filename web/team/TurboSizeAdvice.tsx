// "Suggest Turbo size": one cheap call, shown only while its draft is current.

import { useEffect, useRef, useState } from 'react';
import { ADVICE_FAILED, ADVICE_WARNINGS, type AdviceResult } from './turbo-advice';

export interface TurboSizeAdviceProps {
  adviceKey: string;
  canRecommend: boolean;
  onRecommend(signal: AbortSignal): Promise<AdviceResult>;
  onUse(workers: 3 | 6): void;
}

const ADVICE_MS = 15_000;

export function TurboSizeAdvice(props: TurboSizeAdviceProps) {
  const [shown, setShown] = useState<{ key: string; result?: AdviceResult; error?: string }>();
  const [asking, setAsking] = useState(false);
  const pending = useRef<AbortController | undefined>(undefined);

  // A new key (another chat or draft) drops the shown result and any pending request; so does leaving.
  useEffect(() => () => {
    pending.current?.abort();
    setAsking(false);
  }, [props.adviceKey]);

  const ask = () => {
    const key = props.adviceKey;
    const controller = new AbortController();
    pending.current = controller;
    const timer = setTimeout(() => controller.abort(), ADVICE_MS);
    setAsking(true);
    props.onRecommend(controller.signal).then(
      (result) => !controller.signal.aborted && setShown({ key, result }),
      (e: unknown) => !controller.signal.aborted && setShown({ key, error: e instanceof Error && e.message ? e.message : ADVICE_FAILED }),
    ).finally(() => {
      clearTimeout(timer);
      if (pending.current === controller) {
        setAsking(false);
        if (controller.signal.aborted) setShown({ key, error: ADVICE_FAILED });
      }
    });
  };

  const current = shown?.key === props.adviceKey ? shown : undefined;
  const r = current?.result;
  return (
    <div className="turbo-advice">
      <button type="button" disabled={!props.canRecommend || asking} onClick={ask}>
        {asking ? 'Choosing…' : 'Suggest Turbo size'} <small>Small API cost</small>
      </button>
      {current?.error && <p className="swarm-warning">{current.error}</p>}
      {r && (
        <div>
          <p>{r.reason}</p>
          {r.warning && <p className="swarm-warning">{ADVICE_WARNINGS[r.warning]} You can still use either worker count.</p>}
          <button type="button" onClick={() => props.onUse(r.workers)}>Use suggested: {r.workers} workers</button>
          <p className="swarm-note">
            Recommendation {(r.ms / 1000).toFixed(2)}s · {r.costUsd !== undefined ? `$${r.costUsd.toFixed(6)}` : 'cost unavailable'}
          </p>
        </div>
      )}
    </div>
  );
}
