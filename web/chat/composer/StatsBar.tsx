import type { FrameStore } from '../../app/state/frame-store';
import { useFrame } from '../../app/state/use-frame';
import type { Conversation } from '../../storage/records';
import { useNextContext } from './next-context';
import { chatCostText } from './stats-rules';

/** "context ~n / window (p%) · cost this chat · generating…" under the transcript. */
export function StatsBar({ store, chat, draft }: { store: FrameStore; chat: Conversation | undefined; draft: string }) {
  const state = useFrame(store);
  const fill = useNextContext(state, chat, draft);
  if (!chat) return null;
  const generating = (state.generations[chat.id] ?? []).length > 0;
  if (!chat.messages.length && !generating) return null;
  const cost = chatCostText(chat.messages, state.liveModels);
  const parts = [
    fill && (
      <span key="ctx" title="Estimated context for your next send: retained messages including the latest reply, instructions, included references, and your draft. Excludes hidden thinking. Image tokens and results fetched during the next turn may add more; this is a text-based estimate, not billed usage.">
        context ~{fill.tokens.toLocaleString()} / {fill.window.toLocaleString()} ({fill.pct}%)
      </span>
    ),
    cost && (
      <span key="cost" title="Estimated spend on this chat (input + output)">
        {cost}
      </span>
    ),
    generating && <span key="gen">generating…</span>,
  ].filter(Boolean);
  if (!parts.length) return null;
  return (
    <div className="stats-bar">
      {parts.flatMap((p, i) => (i ? [<span key={`sep${i}`}> · </span>, p] : [p]))}
    </div>
  );
}
