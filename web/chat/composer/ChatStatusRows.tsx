import type { FrameStore } from '../../store/frame-store';
import { useChatGenerations, useQuietFrame } from '../../store/use-frame';
import type { Conversation } from '../../storage/records';
import { nextSendContext } from './next-context';
import { meterClass, writingChips } from './status-rules';
import { useSecondClock } from '../../ui/second-clock';

/** The writing chips of the chat's replies in flight. */
export function WritingChips({ store, chat }: { store: FrameStore; chat: Conversation }) {
  const generations = useChatGenerations(store, chat.id);
  const now = useSecondClock(generations.length > 0);
  const { chips, queued } = writingChips(generations, chat.mode === 'dual', now);
  if (!chips.length && !queued) return null;
  return (
    <div className="writing-chips">
      {chips.map((c) => (
        <span key={c.id} className="writing-chip" title={c.title}>
          {c.text}
        </span>
      ))}
      {queued > 0 && (
        <span className="writing-chip queued" title="Queued — waiting for a free head. ZaruRoru dispatches these as soon as one finishes.">
          +{queued} queued
        </span>
      )}
    </div>
  );
}

/** The strip that fills with the next send's share of the model's window. */
export function ContextMeter({ store, chat, draft }: { store: FrameStore; chat: Conversation; draft: string }) {
  const state = useQuietFrame(store);
  const fill = nextSendContext(state, chat, draft);
  if (!fill || fill.tokens <= 0) return null;
  const warn = state.settings.contextWarnPct;
  return (
    <div
      className={`context-meter ${meterClass(fill.pct, warn)}`.trim()}
      role="meter"
      aria-valuenow={fill.pct}
      aria-valuemin={0}
      aria-valuemax={100}
      title={`Estimated next-send context ${fill.pct}% full (~${fill.tokens.toLocaleString()} of ${fill.window.toLocaleString()} tokens). Warning fires at ${warn}%.`}
    >
      <div className="context-meter-fill" style={{ transform: `scaleX(${fill.pct / 100})` }} />
    </div>
  );
}
