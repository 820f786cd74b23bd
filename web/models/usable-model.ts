// Which models can answer with the keys the user has: replaces a model whose
// provider is off or keyless by a usable one, so a chat still answers.

import {
  DEFAULT_MODEL,
  MODEL_CATALOG,
  PROVIDER_NAMES,
  type ProviderId,
  canonicalModelId,
  findCatalogModel,
  isWithdrawnModel,
  providerOfModel,
} from './catalogue';
import { hasProviderKey, type ProviderAccess } from './key-fields';

// The key rules live with the key fields; the chat client's modules read them from here too.
export {
  KEY_FIELD_OF,
  PROVIDER_OF_KEY_FIELD,
  hasProviderKey,
  isProviderEnabled,
  providerKey,
  type ProviderAccess,
  type ProviderKeyField,
} from './key-fields';

const CATALOG_ORDER = MODEL_CATALOG.map((m) => m.id);

function isUsableCatalogModelOf(provider: ProviderId, id: string): boolean {
  const entry = findCatalogModel(id);
  return entry !== undefined && !entry.gated && providerOfModel(id) === provider;
}

export function firstUsableModelOf(provider: ProviderId, modelIds: readonly string[] = CATALOG_ORDER): string | undefined {
  if (modelIds.includes(DEFAULT_MODEL) && isUsableCatalogModelOf(provider, DEFAULT_MODEL)) return DEFAULT_MODEL;
  return modelIds.find((id) => isUsableCatalogModelOf(provider, id));
}

const FALLBACK_ORDER: readonly ProviderId[] = ['openrouter', 'venice', 'routeway'];

export function fallbackUsableModel(
  settings: ProviderAccess & { model: string },
  modelIds: readonly string[] = CATALOG_ORDER,
): string {
  const model = canonicalModelId(settings.model);
  const own = providerOfModel(model);
  if (hasProviderKey(settings, own)) return model;
  for (const provider of FALLBACK_ORDER) {
    if (provider === own || !hasProviderKey(settings, provider)) continue;
    const found = firstUsableModelOf(provider, modelIds);
    if (found) return found;
  }
  return model;
}

export function resolveUsableModel(
  settings: ProviderAccess & { model: string },
  modelId: string | undefined,
  modelIds: readonly string[] = CATALOG_ORDER,
): string {
  return fallbackUsableModel(modelId ? { ...settings, model: modelId } : settings, modelIds);
}

export function modelBlockReason(settings: ProviderAccess, modelId: string | undefined): string | undefined {
  if (!modelId || isWithdrawnModel(modelId)) return 'Choose a model to continue. The previous selection is unavailable.';
  const provider = providerOfModel(modelId);
  if (!hasProviderKey(settings, provider)) {
    return `No ${PROVIDER_NAMES[provider]} API key set — add one in Settings, or pick a model from another provider.`;
  }
  return undefined;
}
