// A chat's image library: its entries, what a tile says, and the newest
// images across chats for the rails that list them.

import type { Conversation } from '../storage/records';

export interface ImageLibraryEntry {
  id: string;
  dataUrl: string;
  prompt: string;
  model: string;
  w: number;
  h: number;
  scale?: number;
  at: number;
}

export interface ChatImage {
  chatId: string;
  chatTitle: string;
  entry: ImageLibraryEntry;
}

const isEntry = (e: unknown): e is ImageLibraryEntry => {
  const r = e as Partial<ImageLibraryEntry> | null;
  return !!r && typeof r.id === 'string' && typeof r.dataUrl === 'string' && typeof r.w === 'number' && typeof r.h === 'number';
};

export const libraryOf = (chat: Conversation | undefined): ImageLibraryEntry[] => (chat?.imageLibrary ?? []).filter(isEntry);

export const tileSizeText = (e: ImageLibraryEntry) => `${e.w}×${e.h}${e.scale ? ` · ${e.scale}×` : ''}`;

/** A strip thumbnail's title: the start of its prompt and the chat it belongs to. */
export const chatImageTitle = (img: ChatImage) => `${img.entry.prompt.slice(0, 80)} — ${img.chatTitle}`;

export const libraryFileStem = (e: ImageLibraryEntry) => `duzizuz-${e.id}`;
export const tileDownloadName = (e: ImageLibraryEntry) => `pellin-image-${e.id}.png`;

export const withEntry = (chat: Conversation, entry: ImageLibraryEntry): Conversation => ({ ...chat, imageLibrary: [entry, ...(chat.imageLibrary ?? [])] });
export const withoutEntry = (chat: Conversation, id: string): Conversation => ({ ...chat, imageLibrary: (chat.imageLibrary ?? []).filter((e) => !isEntry(e) || e.id !== id) });

/** The newest library images of all chats but backend ones, newest first. */
export function newestChatImages(chats: readonly Conversation[], limit = 24): ChatImage[] {
  const all: ChatImage[] = [];
  for (const chat of chats) {
    if (chat.backendOf) continue;
    for (const entry of libraryOf(chat)) all.push({ chatId: chat.id, chatTitle: chat.title, entry });
  }
  return all.sort((a, b) => b.entry.at - a.entry.at).slice(0, limit);
}
