import { describe, expect, it } from 'vitest';
import { nextSupportNo } from '../../storage/conversation';
import type { Conversation, Message } from '../../storage/records';
import { isSidekickConversation, supportChatOrder, ticketMessageCount, ticketRef } from './tickets';

const ticket = (id: string, supportNo: number | undefined, extra: Partial<Conversation> = {}): Conversation => ({
  id, title: '', mode: 'single', messages: [], createdAt: 0, updatedAt: 0, support: true, ...(supportNo === undefined ? {} : { supportNo }), ...extra,
});

describe('tickets', () => {
  it('lists open tickets before closed ones in list order, leaving out archived tickets and other chats', () => {
    const list = [
      ticket('t1', 1, { supportStatus: 'closed' }),
      ticket('t2', 2),
      { ...ticket('plain', undefined), support: undefined },
      ticket('t4', 4, { archived: true }),
      ticket('t3', 3, { supportStatus: 'open' }),
    ];
    expect(supportChatOrder(list).map(ticketRef)).toEqual(['TS-2', 'TS-3', 'TS-1']);
  });

  it('numbers a new ticket one above the highest, archived tickets included, so a deleted last number comes back', () => {
    expect(nextSupportNo([])).toBe(1);
    expect(nextSupportNo([ticket('a', 1), ticket('b', 2)])).toBe(3);
    expect(nextSupportNo([ticket('a', 1), ticket('b', 5, { archived: true })])).toBe(6);
    expect(ticketRef(ticket('x', undefined))).toBe('TS-?');
  });

  it('counts messages that are neither deleted nor pings', () => {
    const m = (extra: Partial<Message>): Message => ({ id: 'm', role: 'user', content: 'x', ...extra });
    expect(ticketMessageCount(ticket('a', 1))).toBe('no messages yet');
    expect(ticketMessageCount(ticket('a', 1, { messages: [m({}), m({ deleted: true }), m({ ping: true })] }))).toBe('1 message');
    expect(ticketMessageCount(ticket('a', 1, { messages: [m({}), m({})] }))).toBe('2 messages');
  });

  it('recognises Quarn Capture records by their id prefix', () => {
    expect([isSidekickConversation('sk-12'), isSidekickConversation('ask-1')]).toEqual([true, false]);
  });
});
