// The chat row's "Smart name" entry and its " naming…" note while the naming
// model reads the chat.

import { useSyncExternalStore } from 'react';
import type { Conversation } from '../../storage/records';
import type { Naming } from './naming';
import './naming.css';

function useNaming(naming: Naming) {
  return useSyncExternalStore(naming.subscribe, () => `${naming.namingChatId() ?? ''}|${naming.isNaming()}`);
}

export function SmartNameItem({ naming, chat, close }: { naming: Naming; chat: Conversation; close(): void }) {
  useNaming(naming);
  const empty = !chat.messages.length;
  return (
    <button
      type="button"
      disabled={naming.isNaming() || empty}
      title={empty ? 'Nothing to read yet — send a message first' : 'Read this chat and name it in a few words, using the compaction helper model'}
      onClick={(e) => {
        e.stopPropagation();
        close();
        void naming.nameChatByModel(chat.id);
      }}
    >
      {naming.namingChatId() === chat.id ? 'Naming…' : 'Smart name'}
    </button>
  );
}

export function NamingNote({ naming, chat }: { naming: Naming; chat: Conversation }) {
  useNaming(naming);
  if (naming.namingChatId() !== chat.id) return null;
  return (
    <span className="chat-naming" title="Reading this chat to name it…">
      {' '}
      naming…
    </span>
  );
}
