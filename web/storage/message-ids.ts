// Messages of older data have no id. Every device must give the same message
// the same id, or a merge would keep both copies: the id is a hash of the
// chat id, the position and the text.

import type { Conversation } from './records';

/** 53-bit string hash (cyrb53), written in base 36. */
function hash36(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
}

export function legacyMessageId(chatId: string, index: number, message: { role?: string; content?: string }): string {
  return `m${hash36(`${chatId}\u0000${index}\u0000${message.role ?? ''}\u0000${message.content ?? ''}`)}`;
}

/** The chat with an id on every message; the same record when none was missing. */
export function withMessageIds<C extends Conversation>(chat: C): C {
  if (chat.messages.every((m) => m.id)) return chat;
  const messages = chat.messages.map((m, i) => (m.id ? m : { ...m, id: legacyMessageId(chat.id, i, m) }));
  return { ...chat, messages };
}
