import { useEffect, useRef, useState } from 'react';
import { assistantLabel } from '../../common/format';
import type { Conversation, Message } from '../../storage/records';

const isReply = (m: Message) => m.role === 'assistant' && Boolean(m.id) && !m.ping && !m.deleted;
/** A reply as heard: Markdown's marks are not read out. */
const spoken = (m: Message) => `${assistantLabel(m.head)}: ${m.content.replace(/[*_`#>|~]+/g, '').trim()}`;

/**
 * A polite live region that reads each finished reply of the open chat out
 * once. It follows the stored replies, never the stream, so the pieces that
 * arrive while a reply is written are not announced; the replies a chat holds
 * when it opens are not read either.
 */
export function ReplyAnnouncer({ chat }: { chat: Conversation }) {
  const known = useRef<{ chatId: string; ids: Set<string> } | null>(null);
  const [said, setSaid] = useState('');
  useEffect(() => {
    const replies = chat.messages.filter(isReply);
    if (known.current?.chatId !== chat.id) {
      known.current = { chatId: chat.id, ids: new Set(replies.map((m) => m.id)) };
      setSaid('');
      return;
    }
    const ids = known.current.ids;
    const fresh = replies.filter((m) => !ids.has(m.id));
    if (!fresh.length) return;
    for (const m of fresh) ids.add(m.id);
    setSaid(fresh.map(spoken).join('\n'));
  }, [chat]);
  return (
    <div className="sr-only reply-announcer" aria-live="polite" aria-atomic="true">
      {said}
    </div>
  );
}
