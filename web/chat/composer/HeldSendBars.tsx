import { useSyncExternalStore } from 'react';
import type { SendDispatch } from '../generation/send-dispatch';
import { modelLabel } from '../../models/catalogue';
import { imageChoiceText } from '../generation/image-choice';

/** The bars of a held send above the composer: the context warning and the image choice. */
export function HeldSendBars({ held, onCompact }: { held: SendDispatch; onCompact?: (chatId: string | undefined) => void }) {
  const question = useSyncExternalStore(held.subscribe, held.current);
  if (!question) return null;
  if (question.kind === 'context')
    return (
      <div className="held-bar" role="alert">
        <div className="held-text">
          <div>Context is at {question.pct}% — compacting keeps replies sharper.</div>
          <div className="held-sub">Your draft is still here either way. Adjust the warning threshold in ⚙ Settings.</div>
        </div>
        {onCompact && (
          <button
            type="button"
            onClick={() => {
              held.dropContext();
              onCompact(question.chatId);
            }}
          >
            Compact first
          </button>
        )}
        <button type="button" className="primary" onClick={held.sendAnyway}>
          Send anyway
        </button>
        <button type="button" onClick={held.dropContext}>
          Cancel
        </button>
      </div>
    );
  const [first, second] = imageChoiceText(question.route);
  return (
    <div className="held-bar" role="alert">
      <div className="held-text">
        <div>{first}</div>
        <div className="held-sub">{second}</div>
      </div>
      {question.route.canStitch && (
        <button type="button" className="primary" onClick={() => void held.stitch()}>
          Stitch into 1 &amp; send
        </button>
      )}
      {question.options.length > 0 && (
        <>
          <select aria-label="Vision model" value={question.vision} onChange={(e) => held.chooseVision(e.target.value)}>
            {question.options.map((id) => (
              <option key={id} value={id}>
                {modelLabel(id)}
              </option>
            ))}
          </select>
          <button type="button" className={question.route.canStitch ? '' : 'primary'} onClick={() => void held.describe()}>
            Describe &amp; send
          </button>
        </>
      )}
      <button type="button" onClick={held.cancelImages}>
        Cancel
      </button>
    </div>
  );
}
