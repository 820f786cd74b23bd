// Test support: the main window's store over storage that keeps nothing, with
// the given chats loaded and selected, and the model calls against the fakes.

import { createFrameStore } from '../store/frame-store';
import type { Conversation } from '../storage/records';
import { DEFAULT_SETTINGS, type Settings } from '../storage/settings';
import { createModelCalls } from '../providers/dispatcher';
import type { RunningFake } from '../providers/test-fakes';

export const TEST_SETTINGS: Settings = { ...DEFAULT_SETTINGS, openrouterApiKey: 'sk-or-test-key', systemPrompt: 'Be brief.', minimalPrompt: true };

export const modelCalls = createModelCalls<Settings>({ recordProviderCharge: async () => undefined, liveModels: async () => [] });

export const testChat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id, title: 'New chat', mode: 'single', model: 'z-ai/glm-5.2', folderId: 'f', messages: [], createdAt: 1, updatedAt: 1, ...extra,
});

/** `saveConversation` stands in for the disk when a test makes saves fail. */
export function testStore(chats: Conversation[], settings: Settings = TEST_SETTINGS, saveConversation: () => Promise<void> = async () => undefined) {
  const store = createFrameStore({
    storage: {
      saveConversation,
      deleteConversation: async () => undefined,
      flushConversation: async () => undefined,
      saveFolders: async () => undefined,
      saveKnowledge: async () => undefined,
      saveSettings: async () => undefined,
      loadSettings: async () => settings,
      openChatsFolder: async () => [],
    },
    sync: () => ({ schedulePush: () => undefined, markSettingsPending: () => undefined, deleteChatRemote: async () => undefined, pushFolderList: async () => undefined }),
    planBackup: () => ({ location: '', write: async () => undefined }),
    loadLiveModels: async () => [],
    warn: () => undefined,
  });
  store.set({ settings, conversations: chats, folders: [{ id: 'f', name: 'W', collapsed: false, createdAt: 1 }], activeChatId: chats[0]?.id ?? null, appLoaded: true });
  const current = (id = chats[0].id) => store.state.conversations.find((c) => c.id === id)!;
  const events = (type: string) => store.state.events.filter((e) => e.type === type).map((e) => e.detail);
  return { store, current, events };
}

export interface LoggedBody {
  model: string;
  temperature?: number;
  max_tokens?: number;
  messages: { role: string; content: string }[];
  [field: string]: unknown;
}

export const chatBodies = async (fake: RunningFake, path = '/api/v1/chat/completions') =>
  (await fake.log(path)).filter((r) => r.method === 'POST').map((r) => r.body as LoggedBody);

export const heldStreams = async (fake: RunningFake) => ((await (await fetch(`${fake.base}/__held`)).json()) as { held: number }).held;
export const releaseStreams = (fake: RunningFake) => fetch(`${fake.base}/__release`, { method: 'POST' });
