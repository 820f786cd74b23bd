// The chat as every team run receives it: one JSON text, so all writers and
// checkers of a run read the same bytes (and can share one prompt cache).

import type { Conversation, Message } from '../storage/records';

export interface RunContextSettings {
  systemPrompt?: string;
  systemPromptOn?: boolean;
}

/** Messages a run or consultation sees: the visible user and assistant turns. */
export const isContextMessage = (m: Message) => (m.role === 'user' || m.role === 'assistant') && !m.deleted && !m.compacted && !m.ping;

function summaryWithoutExcluded(chat: Pick<Conversation, 'summary' | 'summaryExcluded'>): string {
  const lines = (chat.summary ?? '').split('\n');
  const excluded = new Set(chat.summaryExcluded ?? []);
  return lines.filter((_, i) => !excluded.has(i)).join('\n');
}

export function runContext(settings: RunContextSettings, chat: Pick<Conversation, 'messages' | 'summary' | 'summaryExcluded' | 'customPromptSegments'>): string {
  return JSON.stringify({
    preferences: settings.systemPromptOn !== false ? settings.systemPrompt ?? '' : '',
    chatInstructions: (chat.customPromptSegments ?? []).filter((s) => s.on).map((s) => s.content),
    summary: summaryWithoutExcluded(chat),
    messages: chat.messages.filter(isContextMessage).map((m) => ({ role: m.role, content: m.content, attachments: m.attachmentsText ?? '' })),
  });
}
