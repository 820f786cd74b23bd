import { useEffect, useState, useSyncExternalStore } from 'react';
import type { FrameStore } from '../../store/frame-store';
import { composerStateOf } from '../composer/composer-state';
import { windowChatOf } from '../generation/window-road';
import { REPLY_SHAPES, confirmScope, sizingLabel, type ReplyShape } from './request-sizer';
import type { ScopeFlow, ScopeQuestion } from './scope-flow';
import './sizing.css';

const useFlow = (flow: ScopeFlow) => useSyncExternalStore(flow.subscribe, flow.current);

function Card({ flow, question }: { flow: ScopeFlow; question: ScopeQuestion }) {
  const [words, setWords] = useState<[number, number]>(question.scope.words);
  const [shape, setShape] = useState<ReplyShape>(question.scope.shape);
  useEffect(() => {
    setWords(question.scope.words);
    setShape(question.scope.shape);
  }, [question]);
  const edited = { words, shape };
  const word = (i: 0 | 1, value: string) => setWords((w) => (i === 0 ? [Math.max(1, Number(value) || 1), w[1]] : [w[0], Math.max(1, Number(value) || 1)]));
  return (
    <div className="held-bar scope-card" role="alert">
      <div className="held-text">
        <div>Suggested scope: {sizingLabel(confirmScope(question.scope, edited))}</div>
        <div className="held-sub">{question.scope.why || 'no reason given'} · the scoper saw only this message, not the conversation.</div>
      </div>
      <input type="number" min={1} aria-label="Fewest words" value={words[0]} onChange={(e) => word(0, e.target.value)} />
      <input type="number" min={1} aria-label="Most words" value={words[1]} onChange={(e) => word(1, e.target.value)} />
      <select aria-label="Shape" value={shape} onChange={(e) => setShape(e.target.value as ReplyShape)}>
        {REPLY_SHAPES.map((s) => (
          <option key={s} value={s}>
            {s}
          </option>
        ))}
      </select>
      <button type="button" className="primary" onClick={() => flow.confirm(edited)}>
        Confirm &amp; send
      </button>
      <button type="button" title="Send this message with no scope instruction" onClick={flow.sendUnscoped}>
        Send unscoped
      </button>
      <button type="button" onClick={flow.cancel}>
        Cancel
      </button>
    </div>
  );
}

/** The scope question of one flow. */
export function ScopeQuestionCard({ flow }: { flow: ScopeFlow }) {
  const { question } = useFlow(flow);
  return question ? <Card flow={flow} question={question} /> : null;
}

/** The proposed size of the answer, above the composer, while a scoped send waits for the user. */
export function ScopeCard({ store }: { store: FrameStore }) {
  const flow = windowChatOf(store)?.scope;
  return flow ? <ScopeQuestionCard flow={flow} /> : null;
}

/** The toggle and drawer of one flow. */
export function MoreToolsDrawer({ flow, disabled }: { flow: ScopeFlow; disabled: boolean }) {
  const { armed, sizing } = useFlow(flow);
  const [open, setOpen] = useState(false);
  return (
    <span className="more-tools">
      <button
        type="button"
        className={`composer-btn more-toggle${armed ? ' armed' : ''}`}
        aria-expanded={open}
        title={armed ? 'Advanced tools — Scope is armed for the next message' : 'Show less-used tools'}
        onClick={() => setOpen((v) => !v)}
      >
        {/* The space is read between the two lines' words; the column draws none. */}
        <span>more</span>{' '}
        <span>
          tools <span aria-hidden="true">{open ? '▾' : '▴'}{armed ? ' •' : ''}</span>
          {armed && <span className="sr-only"> — Scope active</span>}
        </span>
      </button>
      {open && (
        <div className="more-drawer" role="group" aria-label="Advanced tools">
          <span className="more-title">Advanced tools</span>
          <button
            type="button"
            className={`composer-btn${armed ? ' armed' : ''}`}
            aria-pressed={armed}
            disabled={disabled || sizing}
            title={
              armed
                ? '⟡ Scope ARMED — before sending, a second model (no conversation context) proposes how long the answer should be, and you confirm or edit it.'
                : 'Arm scoping for the NEXT message only. A second model sizes the answer first and pauses for your confirmation. Costs one small extra call.'
            }
            onClick={() => flow.setArmed(!armed)}
          >
            ⟡ {sizing ? 'sizing…' : 'scope'}
          </button>
          <button type="button" className="more-close" title="Collapse advanced tools" onClick={() => setOpen(false)}>
            <span aria-hidden="true">×</span>
          </button>
        </div>
      )}
    </span>
  );
}

function WindowMoreTools({ store, flow }: { store: FrameStore; flow: ScopeFlow }) {
  const composer = composerStateOf(store);
  const { preparing } = useSyncExternalStore(composer.subscribe, composer.current);
  return <MoreToolsDrawer flow={flow} disabled={!!preparing} />;
}

/** The more-tools toggle of the composer's mode group and its drawer with the scope arm, off while images are processed. */
export function MoreTools({ store }: { store: FrameStore }) {
  const flow = windowChatOf(store)?.scope;
  return flow ? <WindowMoreTools store={store} flow={flow} /> : null;
}
