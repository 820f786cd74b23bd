// The chat road on a test store as its tests drive it, with the chat's
// messages, the logged event types and the sizing study's feedback at hand.
import type { Conversation } from '../../storage/records';
import { DEFAULT_SETTINGS, type Settings } from '../../storage/settings';
import { modelCalls, testStore } from '../test-store';
import { createChatRoad } from './chat-road';

export const OR_MODEL = 'z-ai/glm-5.2';
export const SETTINGS: Settings = { ...DEFAULT_SETTINGS, apiKey: 'venice-test-key', openrouterApiKey: 'sk-or-test-key', systemPrompt: 'Be brief.', artifactsEnabled: false };

export function setup(chats: Conversation[], { settings = SETTINGS, failSaves = false } = {}) {
  const feedback: string[] = [];
  const { store } = testStore(chats, settings, async () => {
    if (failSaves) throw new Error('disk full');
  });
  const road = createChatRoad(store, {
    streamChatCompletion: modelCalls.streamChatCompletion,
    deviceId: () => 'device-1',
    recordRedoFeedback: (chatId, questionId, kind) => void feedback.push(`${chatId}/${questionId}: ${kind}`),
  });
  const messages = (id = chats[0].id) => store.state.conversations.find((c) => c.id === id)!.messages;
  const events = () => store.state.events.map((e) => e.type);
  return { store, road, messages, events, feedback };
}

