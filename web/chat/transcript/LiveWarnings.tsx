import type { Generation } from '../../store/frame-store';
import type { LiveReplyHandlers } from './LiveReply';

/** The two strips over a streaming reply: a reply stuck repeating itself, and one still thinking. */
export function LiveWarnings({ generation: g, handlers }: { generation: Generation; handlers: LiveReplyHandlers }) {
  if (g.status !== 'streaming') return null;
  return (
    <>
      {g.loopWarn !== undefined && !g.loopDismissed && (
        <div className="live-warning" role="status">
          ⚠ This reply looks stuck repeating itself (~{Math.round(g.loopWarn / 1000)}k chars and growing) — every extra second bills more tokens.
          <button type="button" onClick={() => handlers.stop(g.id)}>⏹ Stop it</button>
          <button type="button" onClick={() => handlers.dismissLoop(g.id)}>It's intended — keep going</button>
        </div>
      )}
      {g.thinkWarn !== undefined && !g.thinkDismissed && (
        <div className="live-warning" role="status">
          ⚠ Still thinking after ~{Math.round(g.thinkWarn / 4000)}k tokens of reasoning and no answer yet — reasoning is billed from the same budget as the reply, so this can run out of room to answer at all.
          <button type="button" onClick={() => handlers.answerNow(g.id)}>⏭ Answer now</button>
          <button type="button" onClick={() => handlers.dismissThink(g.id)}>Let it think</button>
        </div>
      )}
    </>
  );
}
