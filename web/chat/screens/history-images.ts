// After a message with images is stored, a vision model describes them, so the
// chat keeps a text record once their pixels expire. Never in the user's way:
// failures reach only the event log.

import type { Settings } from '../../storage/settings';
import type { Conversation } from '../../storage/records';

export type DistillImages = (settings: Settings, model: string, images: readonly string[], kind: 'screen' | 'photo') => Promise<string>;

export interface HistoryImagesDeps {
  settings(): Settings;
  chat(id: string): Conversation | undefined;
  commitConversation(chat: Conversation): Promise<void>;
  logEvent(type: string, detail: string): void;
  pickVisionModel(settings: Settings): Promise<string | null>;
  modelLabel(id: string): string;
  distill?: DistillImages;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function describeImagesForHistory(deps: HistoryImagesDeps, chatId: string, messageId: string, images: readonly string[], shot: boolean): Promise<void> {
  try {
    const settings = deps.settings();
    const model = deps.distill ? await deps.pickVisionModel(settings) : null;
    if (!model || !deps.distill) return;
    const described = (await deps.distill(settings, model, images, shot ? 'screen' : 'photo')).trim();
    const chat = deps.chat(chatId);
    if (!described || !chat?.messages.some((m) => m.id === messageId)) return;
    await deps.commitConversation({ ...chat, messages: chat.messages.map((m) => (m.id === messageId ? { ...m, imagesDistilled: described } : m)) });
    deps.logEvent('command', `distilled ${images.length} image(s) for history via ${deps.modelLabel(model)}`);
  } catch (e) {
    deps.logEvent('error', `history image distill failed: ${errorText(e)}`);
  }
}
