// A draft typed in a quick chat that already has an answer lives only in a
// recovery record, so that it survives a crash: written with the draft,
// read once at start-up and offered for restoring.

import type { Conversation } from '../../storage/records';
import type { TypedDrafts } from '../../storage/typed-drafts';
import type { PendingDoc } from '../attachments/attachment-rules';

export const RECOVERY_FAILED_TEXT = "Your draft couldn't be saved on this device. Keep this window open or copy your question.";
export const RESTORE_FAILED_TEXT = "Couldn't restore this draft. Please try again.";

export interface QuickDraftRecord {
  id: string;
  at: number;
  chatId: string;
  text: string;
  images: string[];
  docs: PendingDoc[];
}

// The window knows no signed-in user id here; one device-wide record is kept,
// and a record only qualifies for a chat of the workspace that is loaded.
const USER = 'local';
export const recoveryKey = `lq-quick-recovery:${USER}`;
export const activeKey = `${recoveryKey}:active`;
export const noneDraftKey = `lq-draft:none:${USER}`;

const ignore = () => undefined;

/** A quick chat that already holds a question and an answer with content. */
export const keepsRecovery = (chat: Conversation | undefined): chat is Conversation =>
  !!chat?.quick && chat.messages.some((m) => m.role === 'user') && chat.messages.some((m) => m.role === 'assistant' && m.content.trim() !== '');

/** The recovery write: the record for a qualifying quick chat with text, else no record; settles once it is on disk. */
export function writeRecovery(storage: TypedDrafts, chat: Conversation | undefined, draft: Omit<QuickDraftRecord, 'id' | 'at' | 'chatId'>, record: { id: string; at: number }): Promise<void> {
  if (!draft.text || !keepsRecovery(chat)) return storage.removeItem(activeKey);
  return storage.setItem(activeKey, JSON.stringify({ ...record, chatId: chat.id, ...draft }));
}

/** Start-up: the record is taken out of storage, with the other keys of a past session; it is offered only when it still fits its chat. */
export function takeRecovery(storage: TypedDrafts, chats: readonly Conversation[]): QuickDraftRecord | undefined {
  let raw: string | null = null;
  try {
    raw = storage.getItem(activeKey);
    for (const key of [activeKey, recoveryKey, noneDraftKey]) void storage.removeItem(key).catch(ignore);
  } catch {
    return undefined;
  }
  let record: Partial<QuickDraftRecord>;
  try {
    record = JSON.parse(raw ?? 'null') ?? {};
  } catch {
    return undefined;
  }
  const { chatId, text, images, docs } = record;
  if (typeof chatId !== 'string' || typeof text !== 'string' || !text || !Array.isArray(images) || !Array.isArray(docs)) return undefined;
  if (!keepsRecovery(chats.find((c) => c.id === chatId))) return undefined;
  try {
    void storage.removeItem(`lq-draft:${chatId}`).catch(ignore);
  } catch {
    // the draft key is only a copy
  }
  return record as QuickDraftRecord;
}
