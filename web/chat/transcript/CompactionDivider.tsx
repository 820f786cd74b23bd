import type { FrameStore } from '../../store/frame-store';
import type { Conversation } from '../../storage/records';
import { toggleSummaryLine } from '../sizing/compacted-recall';

/** Where compacted turns were folded into the recap, with the recap's lines to leave out of what is sent. */
export function CompactionDivider({ store, chat }: { store: FrameStore; chat: Conversation }) {
  if (!chat.summary) return null;
  const folded = chat.messages.filter((m) => m.compacted).length;
  const excluded = new Set(chat.summaryExcluded ?? []);
  // The toggle lands on the chat as it is when it is clicked.
  const toggle = (line: number) => {
    const current = store.state.conversations.find((c) => c.id === chat.id);
    if (current) void store.commitConversation(toggleSummaryLine(current, line));
  };
  return (
    <div className="compaction-divider">
      <div className="divider-line">
        ⌁ {folded} earlier {folded === 1 ? 'message' : 'messages'} compacted into a summary
      </div>
      <details>
        <summary>review / strip summary</summary>
        <p className="divider-hint">Click ✕ to drop a line from the context (↺ to restore).</p>
        <div className="summary-lines">
          {chat.summary.split('\n').map((line, i) =>
            line.trim() ? (
              <div key={i} className={`summary-line${excluded.has(i) ? ' excluded' : ''}`}>
                <button type="button" title={excluded.has(i) ? 'Restore this line' : 'Exclude this line from context'} onClick={() => toggle(i)}>
                  <span aria-hidden="true">{excluded.has(i) ? '↺' : '✕'}</span>
                </button>
                <span>{line}</span>
              </div>
            ) : (
              <div key={i} className="summary-gap" />
            ),
          )}
        </div>
      </details>
    </div>
  );
}
