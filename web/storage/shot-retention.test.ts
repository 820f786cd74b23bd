import { describe, expect, it } from 'vitest';
import type { Conversation, Message } from './records';
import { EXPIRED_DESCRIBED_LEAD, FRESH_CAPTURE_NOTE, keepRecentShots, shotContextNote } from './shot-retention';

const shot = (id: string): Message => ({ id, role: 'user', content: '', shot: true, images: [`data:${id}`], displayImages: [`d:${id}`] });
const chat = (messages: Message[]): Conversation => ({ id: 'c', title: '', mode: 'single', messages, createdAt: 0, updatedAt: 0 });

describe('keepRecentShots', () => {
  it('drops the pixels of all but the newest three screenshot messages', () => {
    const plainImages: Message = { id: 'p', role: 'user', content: '', images: ['data:p'] };
    const out = keepRecentShots(chat([shot('s1'), plainImages, shot('s2'), shot('s3'), shot('s4')]));
    expect(out.messages[0]).toEqual({ id: 's1', role: 'user', content: '', shot: true, shotExpired: true });
    expect(out.messages.slice(1)).toEqual([plainImages, shot('s2'), shot('s3'), shot('s4')]);
  });

  it('counts the screenshots kept in stored branches, the older lines first', () => {
    const branched: Message = { id: 'u', role: 'user', content: '', activeBranch: 2, branches: [{ id: 'b1', n: 1, messages: [shot('old1'), shot('old2')] }] };
    const out = keepRecentShots(chat([shot('s0'), branched, shot('s1'), shot('s2')]));
    expect(out.messages[0].shotExpired).toBe(true);
    expect(out.messages[1].branches?.[0].messages.map((m) => m.shotExpired ?? false)).toEqual([true, false]);
    expect(out.messages.slice(2)).toEqual([shot('s1'), shot('s2')]);
    const shownOnly = chat([branched, shot('s1')]);
    expect(keepRecentShots(shownOnly)).toBe(shownOnly);
  });

  it('answers the same record with three or fewer, and expires all with n = 0', () => {
    const three = chat([shot('s1'), shot('s2'), shot('s3')]);
    expect(keepRecentShots(three)).toBe(three);
    expect(keepRecentShots(three, 0).messages.every((x) => x.shotExpired && !x.images)).toBe(true);
  });
});

describe('shotContextNote', () => {
  const two: Message = { id: 'm', role: 'user', content: '', shot: true, images: ['a', 'b'] };
  const described: Message = { ...two, imagesDistilled: '  a settings dialog  ' };
  const gone: Message = { id: 'g', role: 'user', content: '', shot: true, shotExpired: true };
  const omitted = "\n\n[2 image(s) were attached here — omitted because the current model can't view images]";
  const previously = '\n\n[2 attached image(s), previously described by a vision model:\na settings dialog]';
  it.each([
    ['no images', { id: 'x', role: 'user', content: 'hi' } as Message, true, true, false, ''],
    ['answered, sees images, described', described, true, true, true, ''],
    ['answered, blind model, described', described, true, false, false, omitted],
    ['older, described, any model', described, false, true, false, previously],
    ['older, blind model, undescribed', two, false, false, false, omitted],
    ['older, sees images, undescribed', two, false, true, true, ''],
    ['expired with a description', { ...gone, imagesDistilled: 'a settings dialog' }, true, true, false, `\n\n[${EXPIRED_DESCRIBED_LEAD}:\na settings dialog]`],
    ['expired without a description', gone, false, true, false, FRESH_CAPTURE_NOTE],
  ])('%s', (_name, message, answered, sees, sendRaw, note) => {
    expect(shotContextNote(message, answered, sees)).toEqual({ sendRaw, note });
  });
});
