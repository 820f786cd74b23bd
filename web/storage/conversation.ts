// Creating chats, their running numbers and labels.

import { newId } from '../common/ids';
import type { ChatMode, Conversation } from './records';

export const NEW_CHAT_TITLE = 'New chat';

/** Titles the special kinds of chat start with; each adds its own marker field. */
export const KIND_TITLES = {
  voice: 'New voice chat',
  swarm: 'New agent flow',
  quarnProject: 'New Quarn project',
  arena: 'New model test',
  library: 'Library',
  support: '',
} as const;

export interface NewConversation {
  mode: ChatMode;
  folderId?: string;
  model?: string;
  seq?: number;
}

/** The shared creation step; the special kinds add their fields on top. */
export function createConversation(o: NewConversation, now = Date.now()): Conversation {
  const chat: Conversation = { id: newId(), title: NEW_CHAT_TITLE, mode: o.mode, messages: [], createdAt: now, updatedAt: now };
  if (o.folderId !== undefined) chat.folderId = o.folderId;
  if (o.model !== undefined) chat.model = o.model;
  if (o.seq !== undefined) chat.seq = o.seq;
  return chat;
}

const largest = (values: (number | undefined)[]) =>
  values.reduce<number>((max, v) => (typeof v === 'number' && Number.isFinite(v) && v > max ? v : max), 0);

/** Next `seq`: one more than the largest among chats that are neither quick nor carry `quickSeq`. */
export function nextChatSeq(list: readonly Conversation[]): number {
  return largest(list.filter((c) => !c.quick && c.quickSeq === undefined).map((c) => c.seq)) + 1;
}

export function nextQuickSeq(list: readonly Conversation[]): number {
  return largest(list.map((c) => c.quickSeq)) + 1;
}

export function nextSupportNo(list: readonly Conversation[]): number {
  return largest(list.map((c) => c.supportNo)) + 1;
}

/** "Q3" for a quick chat's number, "#7" for any other; none without a number. */
export function chatNumberLabel(chat: Pick<Conversation, 'quick' | 'quickSeq' | 'seq'>): string | undefined {
  if (chat.quickSeq !== undefined) return `Q${chat.quickSeq}`;
  if (chat.seq !== undefined) return chat.quick ? `Q${chat.seq}` : `#${chat.seq}`;
  return undefined;
}

/** A chat that is none of the special kinds and not quick. */
export function isOrdinaryChat(c: Conversation): boolean {
  return !c.quick && !c.voice && c.swarm === undefined && c.arena === undefined && !c.library && !c.support &&
    c.backendOf === undefined && c.quarnProject === undefined;
}
