import { describe, expect, it } from 'vitest';
import { chatNumberLabel, createConversation, nextChatSeq, nextQuickSeq } from './conversation';
import type { Conversation } from './records';

const c = (fields: Partial<Conversation>): Conversation => ({ id: 'x', title: '', mode: 'single', messages: [], createdAt: 0, updatedAt: 0, ...fields });

describe('chat creation and numbers', () => {
  it('creates a chat with a fresh id and only the given fields', () => {
    const a = createConversation({ mode: 'dual', folderId: 'f1', seq: 4 }, 1000);
    const b = createConversation({ mode: 'single' }, 1000);
    expect(a).toMatchObject({ title: 'New chat', mode: 'dual', folderId: 'f1', seq: 4, messages: [], createdAt: 1000, updatedAt: 1000 });
    expect('model' in a).toBe(false);
    expect(a.id).not.toBe(b.id);
    expect(a.id).toMatch(/^[0-9a-z]+$/);
  });

  it('numbers ordinary chats apart from quick chats, also for older quick chats carrying seq', () => {
    const list = [c({ seq: 7 }), c({ quick: true, seq: 30 }), c({ quickSeq: 12, seq: 40 }), c({ quick: true, quickSeq: 5 })];
    expect(nextChatSeq(list)).toBe(8);
    expect(nextQuickSeq(list)).toBe(13);
    expect(nextChatSeq([])).toBe(1);
  });

  it.each<[Partial<Conversation>, string | undefined]>([
    [{ seq: 7 }, '#7'],
    [{ quick: true, seq: 3 }, 'Q3'],
    [{ quickSeq: 2, seq: 9 }, 'Q2'],
    [{}, undefined],
  ])('label of %j is %s', (fields, want) => {
    expect(chatNumberLabel(c(fields))).toBe(want);
  });
});
