// Screenshot pixels are large and private: a chat keeps them only on its
// newest few screenshot messages.

import type { Conversation, Message } from './records';

export const KEPT_SHOTS = 3;

/** A message with `shot` set and at least one image. */
export function isScreenshotMessage(m: Message): boolean {
  return m.shot === true && Array.isArray(m.images) && m.images.length > 0;
}

/** The message without its pixels, marked `shotExpired`. */
export function expireShot(m: Message): Message {
  const { images: _images, displayImages: _display, ...rest } = m;
  return { ...rest, shotExpired: true };
}

/** Expires all but the newest n screenshot messages; the same record when nothing changes. */
export function keepRecentShots(chat: Conversation, n = KEPT_SHOTS): Conversation {
  const positions = chat.messages.flatMap((m, i) => (isScreenshotMessage(m) ? [i] : []));
  const expire = new Set(positions.slice(0, Math.max(0, positions.length - Math.max(0, n))));
  if (expire.size === 0) return chat;
  return { ...chat, messages: chat.messages.map((m, i) => (expire.has(i) ? expireShot(m) : m)) };
}
