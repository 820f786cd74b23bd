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

/** Screenshot messages in a list, those kept in stored branches included. */
function countShots(list: readonly Message[]): number {
  let n = 0;
  for (const m of list) {
    if (isScreenshotMessage(m)) n += 1;
    for (const b of m.branches ?? []) n += countShots(b.messages);
  }
  return n;
}

/**
 * Expires all but the newest n screenshot messages; the same record when
 * nothing changes. Age is transcript order, where the lines a message's
 * branches keep are older than the line shown after it.
 */
export function keepRecentShots(chat: Conversation, n = KEPT_SHOTS): Conversation {
  let toExpire = countShots(chat.messages) - Math.max(0, n);
  if (toExpire <= 0) return chat;
  const walk = (list: Message[]): Message[] =>
    list.map((m) => {
      let next = m;
      if (toExpire > 0 && isScreenshotMessage(m)) {
        next = expireShot(m);
        toExpire -= 1;
      }
      if (toExpire > 0 && m.branches?.length) {
        const branches = m.branches.map((b) => {
          const messages = walk(b.messages);
          return messages.every((x, i) => x === b.messages[i]) ? b : { ...b, messages };
        });
        if (branches.some((b, i) => b !== m.branches![i])) next = { ...next, branches };
      }
      return next;
    });
  return { ...chat, messages: walk(chat.messages) };
}

export const EXPIRED_DESCRIBED_LEAD =
  'A screenshot was attached here. Its pixels have since expired (they are kept on the user\'s device only, and only briefly). This is the description made when it was taken';
export const FRESH_CAPTURE_NOTE = '\n\n[A screenshot was attached here and has since expired. If you need to see that screen, ask for a fresh capture.]';

export interface ShotContext {
  /** The message's own images travel with it. */
  sendRaw: boolean;
  /** Appended to the message's text. */
  note: string;
}

/**
 * How a history message's images reach a model: only the message being answered
 * sends pixels, and only to a model that sees them; older ones travel as their
 * description, gone ones as a note.
 */
export function shotContextNote(m: Message, isAnswered: boolean, modelSeesImages: boolean): ShotContext {
  const k = m.images?.length ?? 0;
  const described = m.imagesDistilled?.trim() ?? '';
  const expired = k === 0 && m.shotExpired === true;
  if (k === 0 && !expired) return { sendRaw: false, note: '' };
  if (described && (expired || !isAnswered)) {
    const lead = expired ? EXPIRED_DESCRIBED_LEAD : `${k} attached image(s), previously described by a vision model`;
    return { sendRaw: false, note: `\n\n[${lead}:\n${described}]` };
  }
  if (expired) return { sendRaw: false, note: FRESH_CAPTURE_NOTE };
  if (modelSeesImages) return { sendRaw: true, note: '' };
  return { sendRaw: false, note: `\n\n[${k} image(s) were attached here — omitted because the current model can't view images]` };
}
