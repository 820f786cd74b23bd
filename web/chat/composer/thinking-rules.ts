// The thinking levels a chat can ask for and what a model allows of them.

import type { LiveModel } from '../../models/catalogue';

export const THINKING_LEVELS = [
  { id: 'off', label: 'Off', description: 'Disable reasoning where supported' },
  { id: 'low', label: 'Low', description: 'Brief reasoning before answering' },
  { id: 'medium', label: 'Medium', description: 'Balanced reasoning · default' },
  { id: 'high', label: 'High', description: 'Deep reasoning — slower, more tokens' },
  { id: 'ultra', label: 'Ultra', description: 'Maximum effort the model supports' },
] as const;

export type ThinkingLevelId = (typeof THINKING_LEVELS)[number]['id'];

const NO_OFF = new Set([
  'openai/gpt-6-astra',
  'google/gemini-3.8-flash',
  'z-ai/glm-5.3-flash',
  'z-ai/glm-5.3',
  'x-ai/grok-4.6',
  'aion-labs/aion-3.0-mini',
  'aion-labs/aion-3.0',
  'anthropic/claude-fable-5',
]);

export interface ThinkingSupport {
  unsupported: boolean;
  offDisabled: boolean;
  message?: string;
}

export function thinkingSupport(modelId: string, live: Pick<LiveModel, 'supportsReasoning' | 'reasoningMandatory'> | undefined): ThinkingSupport {
  const unsupported = live?.supportsReasoning === false || (live?.supportsReasoning === undefined && modelId === 'gemma-4-uncensored');
  const offDisabled = unsupported || live?.reasoningMandatory === true || NO_OFF.has(modelId) || modelId === 'glm-5.3-flash-uncensored';
  const message = unsupported ? "Model doesn't support reasoning." : offDisabled ? 'This model cannot turn reasoning off.' : undefined;
  return { unsupported, offDisabled, ...(message ? { message } : {}) };
}

/** The chat's level, else the setting's; missing or "auto" is medium. */
export function levelInForce(chatLevel: string | undefined, settingLevel: string | undefined): ThinkingLevelId {
  const level = chatLevel || settingLevel;
  return THINKING_LEVELS.find((l) => l.id === level)?.id ?? 'medium';
}

export const levelLabel = (id: ThinkingLevelId) => THINKING_LEVELS.find((l) => l.id === id)!.label;

export const levelDisabled = (id: ThinkingLevelId, support: ThinkingSupport) => support.unsupported || (id === 'off' && support.offDisabled);
