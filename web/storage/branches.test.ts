import { describe, expect, it } from 'vitest';
import { startBranch, switchToBranch } from './branches';
import type { Conversation, Message } from './records';

const m = (id: string, extra: Partial<Message> = {}): Message => ({ id, role: id.startsWith('u') ? 'user' : 'assistant', content: id, ...extra });
const chat = (messages: Message[]): Conversation => ({ id: 'c', title: '', mode: 'single', messages, createdAt: 0, updatedAt: 0 });

describe('branches', () => {
  it('starting at the last message of a chat without branches only marks branch 1', () => {
    const r = startBranch(chat([m('u1')]), 0);
    expect(r.ok && r.chat.messages).toEqual([m('u1', { activeBranch: 1 })]);
  });

  it('puts the tail aside under the shown number and continues as the next', () => {
    const r = startBranch(chat([m('u1'), m('a1'), m('u2')]), 0);
    if (!r.ok) throw new Error(r.error);
    expect(r.chat.messages.length).toBe(1);
    const [u1] = r.chat.messages;
    expect(u1.activeBranch).toBe(2);
    expect(u1.branches?.map((b) => [b.n, b.messages.map((x) => x.id)])).toEqual([[1, ['a1', 'u2']]]);
  });

  it('refuses an eleventh branch and changes nothing', () => {
    const branches = Array.from({ length: 9 }, (_, i) => ({ id: `b${i}`, n: i + 1, messages: [] }));
    const r = startBranch(chat([m('u1', { branches, activeBranch: 10 }), m('a1')]), 0);
    expect(r).toEqual({ ok: false, error: 'This message already has 10 branches — the most this app supports at one point.' });
  });

  it('switching swaps the shown tail with the stored branch', () => {
    const started = startBranch(chat([m('u1'), m('a1')]), 0);
    if (!started.ok) throw new Error(started.error);
    const withNew = { ...started.chat, messages: [...started.chat.messages, m('a2')] };
    const back = switchToBranch(withNew, 0, 1);
    expect(back.messages.map((x) => x.id)).toEqual(['u1', 'a1']);
    expect(back.messages[0].activeBranch).toBe(1);
    expect(back.messages[0].branches?.map((b) => [b.n, b.messages.map((x) => x.id)])).toEqual([[2, ['a2']]]);
    expect(switchToBranch(back, 0, 1)).toBe(back);
    expect(switchToBranch(back, 0, 7)).toBe(back);
  });

  it('after switching back to an older branch, a new one takes a number above every stored one and hides none', () => {
    const started = startBranch(chat([m('u1'), m('a1')]), 0);
    if (!started.ok) throw new Error(started.error);
    const back = switchToBranch({ ...started.chat, messages: [...started.chat.messages, m('a2')] }, 0, 1);
    const again = startBranch(back, 0);
    if (!again.ok) throw new Error(again.error);
    const [u1] = again.chat.messages;
    expect(u1.activeBranch).toBe(3);
    expect(u1.branches?.map((b) => [b.n, b.messages.map((x) => x.id)]).sort()).toEqual([[1, ['a1']], [2, ['a2']]]);
  });
});
