// The account menu's "Usage": the badge of the key behind the model of the next
// send, the usage dialog it opens, and booked charges brought into the window's
// settings so every usage view and the next save count them.

import { createPortal } from 'react-dom';
import type { ProviderKeyField } from '../models/key-fields';
import type { FrameStore } from '../store/frame-store';
import { effectiveModel, lastPick } from '../store/top-bar';
import { useFrameSelect } from '../store/use-frame';
import { KEY_USAGE_EVENT, KeyUsageBadge, KeyUsagePicker } from './KeyUsage';
import { readStoredKey } from './model-calls';

function useUsageModel(store: FrameStore) {
  const settings = useFrameSelect(store, (s) => s.settings);
  const chat = useFrameSelect(store, (s) => s.conversations.find((c) => c.id === s.activeChatId));
  return { settings, model: effectiveModel(chat, settings, lastPick(store)) };
}

export function UsageBadge({ store }: { store: FrameStore }) {
  const { settings, model } = useUsageModel(store);
  return <KeyUsageBadge settings={settings} model={model} />;
}

export function UsageDialog({ store, onClose }: { store: FrameStore; onClose: () => void }) {
  const { settings, model } = useUsageModel(store);
  const select = async (field: ProviderKeyField, key: string) => void (await store.updateSettings((s) => ({ ...s, [field]: key })));
  return createPortal(<KeyUsagePicker settings={settings} model={model} readStoredKey={readStoredKey} onSelect={select} onClose={onClose} />, document.body);
}

/** Each booked charge reloads the saved keys into the window's settings; returns the way to stop. */
export function watchBookedCharges(store: Pick<FrameStore, 'refreshKeysAfterCharge'>): () => void {
  const reload = () => void store.refreshKeysAfterCharge().catch(() => undefined);
  window.addEventListener(KEY_USAGE_EVENT, reload);
  return () => window.removeEventListener(KEY_USAGE_EVENT, reload);
}
