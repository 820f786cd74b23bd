// The chat's record of when each model was last called, for prompt-cache warmth.

import type { Conversation, ModelCacheEntry } from './records';

export const MODEL_CACHE_LIMIT = 6;

/** Records a call of `model`; the oldest other entries go once more than six are held. */
export function recordModelCall(
  cache: Conversation['modelCache'],
  model: string,
  at: number,
  device?: string,
): Record<string, ModelCacheEntry> {
  const next: Record<string, ModelCacheEntry> = { ...(cache ?? {}) };
  next[model] = device === undefined ? { at } : { at, device };
  const others = Object.keys(next)
    .filter((m) => m !== model)
    .sort((a, b) => next[a].at - next[b].at);
  while (Object.keys(next).length > MODEL_CACHE_LIMIT) delete next[others.shift() as string];
  return next;
}
