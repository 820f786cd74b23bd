// The top bar's derived texts and the model picker's rules.

import { findCatalogModel } from '../models/catalogue';
import { fallbackUsableModel, type ProviderAccess } from '../models/usable-model';
import type { Conversation } from '../storage/records';
import type { Settings } from '../storage/settings';
import type { MainView } from './views';

export const PICKER_DISABLED_TITLES: Partial<Record<MainView, string>> = {
  arena: 'Model Tester picks its own contenders on each slot below — switch to DuveZoviz or Single to change the top-level model.',
  artifacts: 'Artifacts is a library view — nothing generates here. Switch to DuveZoviz or Single to change the model.',
  images: 'Image Crafter uses its own image models, not the chat model. Switch to DuveZoviz or Single to change that.',
};

const PICKS_IGNORED: ReadonlySet<MainView> = new Set(['arena', 'artifacts', 'images', 'room', 'knowledge', 'quarn']);

/**
 * The model of the next send, as the picker shows it: the chat's (the default without a chat) when it is the
 * one just picked, else that model made usable — renamed ids resolved, and a model whose provider has no key
 * replaced by one of a provider that has.
 */
export function effectiveModel(chat: Conversation | undefined, settings: ProviderAccess & Pick<Settings, 'model'>, lastPicked: string | undefined): string {
  const model = chat?.model || settings.model;
  return model === lastPicked ? model : fallbackUsableModel({ ...settings, model });
}

// The model last picked in a window's top bar: the send checks the model the
// picker shows, so a pick without a key is refused rather than swapped.
const picks = new WeakMap<object, string>();
export const rememberPick = (store: object, model: string) => void picks.set(store, model);
export const lastPick = (store: object): string | undefined => picks.get(store);

export type PickTarget = { kind: 'ignore' } | { kind: 'default' } | { kind: 'chat'; id: string } | { kind: 'none' };

/** Where a pick goes: the default with no chat, the chat when it differs from its model. */
export function pickTarget(view: MainView, chat: Conversation | undefined, settings: Pick<Settings, 'model'>, model: string): PickTarget {
  if (PICKS_IGNORED.has(view)) return { kind: 'ignore' };
  if (!chat) return { kind: 'default' };
  return model !== (chat.model || settings.model) ? { kind: 'chat', id: chat.id } : { kind: 'none' };
}

/** "uncensored", the locked note, or both. */
export function modelNote(model: string, fableArmed: boolean): string {
  const entry = findCatalogModel(model);
  return `${entry?.censorship === 'uncensored' ? 'uncensored' : ''}${entry?.gated && !fableArmed ? ' · locked — arm in Settings' : ''}`;
}

/** "⏱ 3.4s": the running time while busy, else the last reply's generation time. */
export function generationTimerText(chat: Conversation | undefined, busyStart: number | null, tick: number): string | null {
  if (busyStart !== null) return `⏱ ${(Math.max(0, tick - busyStart) / 1000).toFixed(1)}s`;
  const last = [...(chat?.messages ?? [])].reverse().find((m) => m.role === 'assistant' && !m.ping);
  return last?.genMs !== undefined ? `⏱ ${(last.genMs / 1000).toFixed(1)}s` : null;
}

/** Sets or removes one model's host pin; a hard pin replaces the soft default. */
export function pinHost<S extends { orProviderPins: Record<string, string>; orProviderPinsSoft: Record<string, boolean> }>(
  s: S,
  modelId: string,
  host: string | undefined,
): S {
  const { [modelId]: _old, ...pins } = s.orProviderPins;
  const { [modelId]: _soft, ...soft } = s.orProviderPinsSoft;
  return { ...s, orProviderPins: host ? { ...pins, [modelId]: host } : pins, orProviderPinsSoft: soft };
}
