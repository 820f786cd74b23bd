// @vitest-environment node
// A two-head chat over the real storage layer against the fake OpenRouter:
// the second head finishes first, and after a restart the chat file still
// holds each reply under its own question.
import { describe, expect, it } from 'vitest';
import { createFrameStore } from '../../store/frame-store';
import type { Conversation } from '../../storage/records';
import { DEFAULT_SETTINGS, type Settings } from '../../storage/settings';
import { testStorage } from '../../storage/testing/storage-env';
import { createModelCalls } from '../../providers/dispatcher';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { createChatRoad } from './chat-road';

const { openrouter } = useFakeProviders('openrouter');
const SETTINGS: Settings = { ...DEFAULT_SETTINGS, openrouterApiKey: 'sk-or-test-key', model: 'z-ai/glm-5.2' };
const calls = createModelCalls<Settings>({ recordProviderCharge: async () => undefined, liveModels: async () => [] });
const held = async () => ((await (await fetch(`${openrouter.base}/__held`)).json()) as { held: number }).held;

describe('dual heads', () => {
  it('head 2 finishes first; after a restart the order is Q1, A1, Q2, A2', async () => {
    const t = testStorage({});
    const dual: Conversation = { id: 'd', title: 'Dual', mode: 'dual', model: 'z-ai/glm-5.2', folderId: 'f', messages: [], createdAt: 1, updatedAt: 1 };
    const store = createFrameStore({
      storage: { ...t.storage, saveFolders: async () => undefined, saveKnowledge: async () => undefined, saveSettings: async () => undefined, loadSettings: async () => SETTINGS },
      sync: () => ({ schedulePush: () => undefined, markSettingsPending: () => undefined, deleteChatRemote: async () => undefined, pushFolderList: async () => undefined }),
      planBackup: () => ({ location: '', write: async () => undefined }),
      loadLiveModels: async () => [],
      warn: () => undefined,
    });
    store.set({ settings: SETTINGS, conversations: [dual], activeChatId: 'd', appLoaded: true });
    const road = createChatRoad(store, { streamChatCompletion: calls.streamChatCompletion, deviceId: () => 'device-1' });
    const messages = () => store.state.conversations.find((c) => c.id === 'd')!.messages;

    road.sendFromComposer({ text: 'Q1 [fake:hold]' });
    await until(async () => (await held()) === 1, 'head 1 held');
    road.sendFromComposer({ text: 'Q2' });
    await until(() => messages().length === 3, 'head 2 done first');
    expect(messages().map((m) => m.content.slice(0, 2))).toEqual(['Q1', 'Q2', 'He']);
    await fetch(`${openrouter.base}/__release`, { method: 'POST' });
    await road.idle();
    await t.storage.flushConversation('d');

    const bodies = (await openrouter.log('/api/v1/chat/completions')).map((r) => r.body as { messages: { role: string; content: string }[] });
    expect(bodies.map((b) => b.messages.at(-1)!.content)).toEqual(['Q1 [fake:hold]', 'Q2']);

    const [stored] = await testStorage({ fs: t.fs }).storage.listConversations();
    expect(stored.messages.map((m) => [m.role, m.head ?? m.content])).toEqual([['user', 'Q1 [fake:hold]'], ['assistant', 1], ['user', 'Q2'], ['assistant', 2]]);
  });
});
