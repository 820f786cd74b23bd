// Tech Support tickets: support chats numbered TS-1, TS-2 …, open before closed.

import type { Conversation } from '../../storage/records';

export const isSidekickConversation = (id: string) => id.startsWith('sk-');

export const isClosedTicket = (c: Conversation) => c.supportStatus === 'closed';

/** The rail's list: unarchived tickets, open ones first, each group in list order. */
export function supportChatOrder(list: readonly Conversation[]): Conversation[] {
  const tickets = list.filter((c) => c.support && !c.archived);
  return [...tickets.filter((c) => !isClosedTicket(c)), ...tickets.filter(isClosedTicket)];
}

export const ticketRef = (c: Conversation) => `TS-${c.supportNo ?? '?'}`;

/** "no messages yet", "1 message", "3 messages": deleted messages and pings do not count. */
export function ticketMessageCount(c: Conversation): string {
  const n = c.messages.filter((m) => !m.deleted && !m.ping).length;
  return n === 0 ? 'no messages yet' : `${n} message${n === 1 ? '' : 's'}`;
}
