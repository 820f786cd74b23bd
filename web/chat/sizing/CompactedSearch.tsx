import { useState } from 'react';
import type { FrameStore } from '../../store/frame-store';
import { newId } from '../../common/ids';
import type { Conversation } from '../../storage/records';
import { isSpanQuoted, quoteCompactedSpan, quotedSpan, quotedSpanTokens, searchCompacted } from './compacted-recall';
import './sizing.css';

/** Search what compaction folded away and quote a span of it verbatim at the end of the chat. */
export function CompactedSearch({ store, chat }: { store: FrameStore; chat: Conversation }) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const count = chat.messages.filter((m) => m.compacted && !m.deleted).length;
  if (!count) return null;
  const close = () => {
    setOpen(false);
    setQuery('');
  };
  const hits = query.trim() ? searchCompacted(chat.messages, query) : [];

  // The quote is built from the chat as it is when the button is pressed.
  const bringForward = (index: number) => {
    const current = store.state.conversations.find((c) => c.id === chat.id);
    if (!current) return;
    const quoted = quoteCompactedSpan(current, index, newId());
    if ('error' in quoted) {
      store.showError(quoted.error);
      return;
    }
    void store.commitConversation({ ...current, messages: [...current.messages, quoted.message] });
    setQuery('');
  };

  return (
    <div className="compacted-search">
      <button type="button" title="Search what compaction folded away, and quote a span of it verbatim at the end of the chat" aria-expanded={open} onClick={() => (open ? close() : setOpen(true))}>
        {open ? '▾' : '▸'} {count} compacted {count === 1 ? 'message' : 'messages'}
      </button>
      {open && (
        <>
          <input
            autoFocus
            type="search"
            aria-label="Search compacted messages"
            placeholder="Search them — bring detail back"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => e.key === 'Escape' && close()}
          />
          {query.trim() && !hits.length && <p className="analysis-empty">Nothing in the compacted messages matches that.</p>}
          {hits.map((hit) => {
            const { from, to } = quotedSpan(chat.messages, hit.index);
            const tokens = quotedSpanTokens(chat, from, to);
            const already = isSpanQuoted(chat.messages, from, to);
            return (
              <div key={hit.index} className="compacted-hit">
                <span>
                  message {hit.index + 1} · {hit.msg.role === 'user' ? 'You' : 'Assistant'}
                </span>
                <span className="hit-preview">{hit.preview}</span>
                {already ? (
                  <button type="button" disabled title="Already quoted further down this chat">
                    already here
                  </button>
                ) : (
                  <button
                    type="button"
                    title={`Quote messages ${from + 1}-${to + 1} verbatim at the end of the chat. Adds ~${tokens} tokens once, then rides in the cached prefix like anything else.`}
                    onClick={() => bringForward(hit.index)}
                  >
                    bring forward · ~{tokens}
                  </button>
                )}
              </div>
            );
          })}
        </>
      )}
    </div>
  );
}
