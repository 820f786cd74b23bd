// What the main window and the Anvil share: the last published state in
// browser storage and the broadcast channel between the two documents.

import { EMPTY_ANVIL_STATE, type AnvilPanel, type AnvilState } from './anvil-rules';

export const ANVIL_STATE_KEY = 'lumaro.anvil.state';
export const ANVIL_SCREEN_KEY = 'lumaro.anvil.screen';
export const ANVIL_CHANNEL = 'lumaro-anvil';

export type AnvilMessage = { kind: 'state'; state: AnvilState } | { kind: 'hello' } | { kind: 'bye' } | { kind: 'close'; id: string };

/** The stored state; the empty one when absent, unreadable or without a panel list. */
export function readStoredAnvilState(storage: Pick<Storage, 'getItem'> = localStorage): AnvilState {
  try {
    const parsed = JSON.parse(storage.getItem(ANVIL_STATE_KEY) ?? 'null') as Partial<AnvilState> | null;
    if (!parsed || !Array.isArray(parsed.panels)) return EMPTY_ANVIL_STATE;
    return {
      panels: parsed.panels as AnvilPanel[],
      rev: Number.isInteger(parsed.rev) ? (parsed.rev as number) : 0,
      ...(typeof parsed.chatTitle === 'string' ? { chatTitle: parsed.chatTitle } : {}),
    };
  } catch {
    return EMPTY_ANVIL_STATE;
  }
}

export function storeAnvilState(state: AnvilState): void {
  try {
    localStorage.setItem(ANVIL_STATE_KEY, JSON.stringify(state));
  } catch {
    // a full or refused storage only loses the copy for the next open
  }
}

export function openAnvilChannel(): BroadcastChannel | undefined {
  try {
    return typeof BroadcastChannel === 'function' ? new BroadcastChannel(ANVIL_CHANNEL) : undefined;
  } catch {
    return undefined;
  }
}

/** The message when it has a known shape, else undefined. */
export function readAnvilMessage(data: unknown): AnvilMessage | undefined {
  if (!data || typeof data !== 'object') return undefined;
  const m = data as Record<string, unknown>;
  if (m.kind === 'hello' || m.kind === 'bye') return { kind: m.kind };
  if (m.kind === 'close' && typeof m.id === 'string') return { kind: 'close', id: m.id };
  if (m.kind === 'state' && m.state && typeof m.state === 'object' && Array.isArray((m.state as AnvilState).panels)) {
    return { kind: 'state', state: m.state as AnvilState };
  }
  return undefined;
}

/** An image panel's address when it is https or an inline image; anything else is not loaded. */
export function anvilImageSource(body: string | undefined): string | undefined {
  const url = body?.trim() ?? '';
  if (/^data:image\//i.test(url)) return url;
  try {
    return new URL(url).protocol === 'https:' ? url : undefined;
  } catch {
    return undefined;
  }
}
