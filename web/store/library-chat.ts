// The Library chat: the one chat whose artifacts are the user's shelf. It is
// made on first need and saved with its first commit.

import { createConversation, KIND_TITLES, nextChatSeq } from '../storage/conversation';
import type { Conversation } from '../storage/records';
import type { Artifact } from '../storage/artifact-rules';

export function ensureLibraryChat(list: readonly Conversation[], model: string, now: number): Conversation {
  const existing = list.find((c) => c.library);
  if (existing) return existing;
  const chat = createConversation({ mode: 'single', model, seq: nextChatSeq(list) }, now);
  return { ...chat, title: KIND_TITLES.library, library: true };
}

/** The Library chat with the document appended. */
export function withShelfDocument(library: Conversation, doc: Artifact): Conversation {
  return { ...library, artifacts: [...(library.artifacts ?? []), doc] };
}
