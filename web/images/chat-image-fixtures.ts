// Chats with library images and a frame store holding them, for the tests of
// the places that list chat images.
import { createFrameStore, type FrameStore } from '../app/state/frame-store';
import type { Conversation } from '../storage/records';
import { DEFAULT_SETTINGS } from '../storage/settings';
import type { ImageLibraryEntry } from './library-rules';

export function storeWith(chats: Conversation[]): FrameStore {
  const store = createFrameStore({
    storage: {
      saveConversation: async () => undefined,
      deleteConversation: async () => undefined,
      flushConversation: async () => undefined,
      saveFolders: async () => undefined,
      saveKnowledge: async () => undefined,
      saveSettings: async () => undefined,
      loadSettings: async () => ({ ...DEFAULT_SETTINGS }),
      openChatsFolder: async () => [],
    },
    sync: () => ({ schedulePush: () => undefined, markSettingsPending: () => undefined, deleteChatRemote: async () => undefined, pushFolderList: async () => undefined }),
    planBackup: () => ({ location: '', write: async () => undefined }),
    loadLiveModels: async () => [],
  });
  store.set({ conversations: chats, appLoaded: true });
  return store;
}

export const entry = (id: string, at: number, prompt = `prompt ${id}`): ImageLibraryEntry => ({ id, dataUrl: `data:image/png;base64,${id}`, prompt, model: 'z-image-turbo', w: 512, h: 512, at });
export const chatWith = (id: string, title: string, imageLibrary: ImageLibraryEntry[], extra: Partial<Conversation> = {}): Conversation => ({
  id, title, mode: 'single', messages: [], createdAt: 1, updatedAt: 1, imageLibrary, ...extra,
});
