import { describe, expect, it } from 'vitest';
import type { Conversation, Message } from './records';
import { keepRecentShots } from './shot-retention';

const shot = (id: string): Message => ({ id, role: 'user', content: '', shot: true, images: [`data:${id}`], displayImages: [`d:${id}`] });
const chat = (messages: Message[]): Conversation => ({ id: 'c', title: '', mode: 'single', messages, createdAt: 0, updatedAt: 0 });

describe('keepRecentShots', () => {
  it('drops the pixels of all but the newest three screenshot messages', () => {
    const plainImages: Message = { id: 'p', role: 'user', content: '', images: ['data:p'] };
    const out = keepRecentShots(chat([shot('s1'), plainImages, shot('s2'), shot('s3'), shot('s4')]));
    expect(out.messages[0]).toEqual({ id: 's1', role: 'user', content: '', shot: true, shotExpired: true });
    expect(out.messages.slice(1)).toEqual([plainImages, shot('s2'), shot('s3'), shot('s4')]);
  });

  it('answers the same record with three or fewer, and expires all with n = 0', () => {
    const three = chat([shot('s1'), shot('s2'), shot('s3')]);
    expect(keepRecentShots(three)).toBe(three);
    expect(keepRecentShots(three, 0).messages.every((x) => x.shotExpired && !x.images)).toBe(true);
  });
});
