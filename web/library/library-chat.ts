// The Library chat: the one chat whose artifacts are the user's shelf. It is
// made on first need and saved with its first commit.

import { createConversation, KIND_TITLES, nextChatSeq } from '../storage/conversation';
import type { Conversation } from '../storage/records';

/** The fields of a shelf document this area reads and writes. */
export interface ShelfDocument {
  id: string;
  name: string;
  content: string;
  scope?: 'always' | 'ondemand';
  disabled?: boolean;
  kind?: string;
}

export function ensureLibraryChat(list: readonly Conversation[], model: string, now: number): Conversation {
  const existing = list.find((c) => c.library);
  if (existing) return existing;
  const chat = createConversation({ mode: 'single', model, seq: nextChatSeq(list) }, now);
  return { ...chat, title: KIND_TITLES.library, library: true };
}

export const shelfDocuments = (library: Conversation | undefined) => (library?.artifacts ?? []) as ShelfDocument[];

/** The Library chat with the document appended. */
export function withShelfDocument(library: Conversation, doc: ShelfDocument): Conversation {
  return { ...library, artifacts: [...(library.artifacts ?? []), doc] };
}
