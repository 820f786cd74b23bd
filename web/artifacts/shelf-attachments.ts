// A chat's references to Library documents as the panel lists them, and the
// two changes the panel makes to them: this chat's scope, and detaching.

import type { Conversation } from '../storage/records';
import { artifactsOf, type Artifact } from '../storage/artifact-rules';

type Reference = NonNullable<Conversation['attachments']>[number];

export interface ShelfRow {
  ref: Reference;
  /** Absent when the document is no longer on the shelf. */
  doc?: Artifact;
}

/** Each reference once (the first wins), with its document when it still exists. */
export function shelfRows(chat: Conversation, library: readonly unknown[]): ShelfRow[] {
  const byId = new Map(artifactsOf(library).map((d) => [d.id, d]));
  const seen = new Set<string>();
  const rows: ShelfRow[] = [];
  for (const ref of chat.attachments ?? []) {
    if (seen.has(ref.artId)) continue;
    seen.add(ref.artId);
    rows.push({ ref, doc: byId.get(ref.artId) });
  }
  return rows;
}

/** Whether the document is sent in full in this chat: its reference's scope, else its own. */
export const sentInFull = (row: ShelfRow) => (row.ref.scope ?? row.doc?.scope) !== 'ondemand';

/** The reference's scope in this chat only; the document and other chats keep theirs. */
export const setAttachmentScope = (chat: Conversation, artId: string, scope: 'always' | 'ondemand'): Conversation => ({
  ...chat,
  attachments: (chat.attachments ?? []).map((r) => (r.artId === artId ? { ...r, scope } : r)),
});

/** The chat without its references to the document; the shelf keeps it. */
export function detachShelfDocument(chat: Conversation, artId: string): Conversation {
  const left = (chat.attachments ?? []).filter((r) => r.artId !== artId);
  const { attachments: _all, ...rest } = chat;
  return left.length ? { ...rest, attachments: left } : rest;
}
