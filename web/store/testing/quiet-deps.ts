import { DEFAULT_SETTINGS } from '../../storage/settings';
import type { FrameDeps, FrameStorage, FrameSync } from '../frame-store';

type Overrides = { storage?: Partial<FrameStorage>; sync?: Partial<FrameSync> } & Partial<Omit<FrameDeps, 'storage' | 'sync'>>;

/** The main window store's dependencies for a test: nothing is saved, pushed or loaded unless the test says what it watches. */
export function quietFrameDeps({ storage, sync, ...rest }: Overrides = {}): FrameDeps {
  return {
    storage: {
      saveConversation: async () => undefined,
      deleteConversation: async () => undefined,
      flushConversation: async () => undefined,
      saveFolders: async () => undefined,
      saveKnowledge: async () => undefined,
      saveSettings: async () => undefined,
      loadSettings: async () => ({ ...DEFAULT_SETTINGS }),
      openChatsFolder: async () => [],
      ...storage,
    },
    sync: () => ({ schedulePush: () => undefined, markSettingsPending: () => undefined, deleteChatRemote: async () => undefined, pushFolderList: async () => undefined, ...sync }),
    planBackup: () => ({ location: '', write: async () => undefined }),
    loadLiveModels: async () => [],
    ...rest,
  };
}
