// The model of an auxiliary job (compaction, naming, documents) and whether it
// can be called: the compaction setting, else the chat's model, else the
// settings' model.

import { hasProviderKey, type ProviderAccess } from '../models/key-fields';
import { modelLabel, PROVIDER_NAMES, providerOfModel } from '../models/catalogue';

export function auxModel(settings: { compactModel?: string; model: string }, chatModel: string | undefined): string {
  return settings.compactModel?.trim() || chatModel || settings.model;
}

export const auxModelHasKey = (settings: ProviderAccess, model: string) => hasProviderKey(settings, providerOfModel(model));

/** "<label> needs an OpenRouter API key — add one in Settings." (Venice and Routeway likewise); none when its key is there. */
export function auxKeyMissing(settings: ProviderAccess, model: string): string | undefined {
  if (auxModelHasKey(settings, model)) return undefined;
  const name = PROVIDER_NAMES[providerOfModel(model)];
  return `${modelLabel(model)} needs ${/^[AEIOU]/.test(name) ? 'an' : 'a'} ${name} API key — add one in Settings.`;
}
