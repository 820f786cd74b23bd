// Whether a model may be called at all: a Venice or an OpenRouter key that is
// switched on. A Routeway key alone does not count.

import { assertModelArmed, isOpenRouterModel } from '../models/catalogue';
import { errorText } from '../common/format';
import type { Settings } from '../storage/settings';

export const NO_KEY_TEXT = 'No API key set — add a Venice or OpenRouter key in Settings.';

type KeySettings = Pick<Settings, 'apiKey' | 'openrouterApiKey' | 'veniceEnabled' | 'openrouterEnabled'>;

const has = (key: string | undefined) => Boolean(key && key.trim());

export function hasChatKey(s: KeySettings): boolean {
  return (has(s.apiKey) && s.veniceEnabled !== false) || (has(s.openrouterApiKey) && s.openrouterEnabled !== false);
}

/** The key check of one model for side jobs (naming, compaction, keep-warm). */
export function hasKeyForModel(s: KeySettings, modelId: string): boolean {
  return isOpenRouterModel(modelId)
    ? s.openrouterEnabled !== false && has(s.openrouterApiKey)
    : s.veniceEnabled !== false && has(s.apiKey);
}

interface CallGuardStore {
  readonly state: { settings: Settings };
  requireApiKey(): boolean;
  showError(text: string | null): void;
}

/** The key and the arming checks before a paid call; false, with the reason shown, when it may not start. */
export function mayCallModel(store: CallGuardStore, settings: Settings = store.state.settings): boolean {
  if (store.requireApiKey()) return false;
  try {
    assertModelArmed(settings);
  } catch (e) {
    store.showError(errorText(e));
    return false;
  }
  return true;
}
