// The demo's workspace lives in the browser only, under `lq-demo:workspace`.
// A stored value counts only when every chat is a usable record; otherwise
// the demo reseeds, so a broken value never breaks every visit.

import { isConversationRecord } from '../storage/records';
import { demoFixtures, emptyDemoWorkspace, type DemoWorkspace } from './demo-fixtures';

export const DEMO_STORAGE_KEY = 'lq-demo:workspace';

export const isEmptyDemo = (query: string) => new URLSearchParams(query).get('empty') === 'true';

export function isDemoWorkspace(value: unknown): value is DemoWorkspace {
  const v = value as Partial<DemoWorkspace> | null;
  return Boolean(v) && Array.isArray(v!.folders) && Array.isArray(v!.conversations) && v!.conversations.every(isConversationRecord);
}

export function saveDemoWorkspace(workspace: DemoWorkspace, store: Storage | undefined = globalThis.localStorage): void {
  try {
    store?.setItem(DEMO_STORAGE_KEY, JSON.stringify(workspace));
  } catch {
    // the demo goes on in memory
  }
}

export function loadDemoWorkspace(empty: boolean, store: Storage | undefined = globalThis.localStorage): DemoWorkspace {
  try {
    const stored: unknown = JSON.parse(store?.getItem(DEMO_STORAGE_KEY) ?? 'null');
    if (isDemoWorkspace(stored)) return stored;
  } catch {
    // unreadable: seeded below
  }
  const seeded = empty ? emptyDemoWorkspace() : demoFixtures();
  saveDemoWorkspace(seeded, store);
  return seeded;
}

export function resetDemoWorkspace(store: Storage | undefined = globalThis.localStorage): DemoWorkspace {
  const seeded = demoFixtures();
  saveDemoWorkspace(seeded, store);
  return seeded;
}
