// Chats with library images and a frame store holding them, for the tests of
// the places that list chat images.
import type { FrameStore } from '../store/frame-store';
import { testStore } from '../chat/test-store';
import type { Conversation } from '../storage/records';
import { DEFAULT_SETTINGS } from '../storage/settings';
import type { ImageLibraryEntry } from './library-rules';

/** The shared test store with these chats, none selected and no workspaces. */
export function storeWith(chats: Conversation[]): FrameStore {
  const { store } = testStore(chats, { ...DEFAULT_SETTINGS });
  store.set({ activeChatId: null, folders: [] });
  return store;
}

export const entry = (id: string, at: number, prompt = `prompt ${id}`): ImageLibraryEntry => ({ id, dataUrl: `data:image/png;base64,${id}`, prompt, model: 'z-image-turbo', w: 512, h: 512, at });
export const chatWith = (id: string, title: string, imageLibrary: ImageLibraryEntry[], extra: Partial<Conversation> = {}): Conversation => ({
  id, title, mode: 'single', messages: [], createdAt: 1, updatedAt: 1, imageLibrary, ...extra,
});
