// The Model Tester's saved prompts, shared by all tests; unreadable content is
// an empty list and a failed write is ignored.

export interface SavedPrompt {
  id: string;
  name: string;
  text: string;
  ts: number;
}

const KEY = 'lq-arena-saved-prompts';

export function loadSavedPrompts(storage: Pick<Storage, 'getItem'>): SavedPrompt[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(KEY) ?? '[]');
    return Array.isArray(value) ? value.filter((p): p is SavedPrompt => !!p && typeof p.id === 'string' && typeof p.name === 'string' && typeof p.text === 'string') : [];
  } catch {
    return [];
  }
}

export function saveSavedPrompts(storage: Pick<Storage, 'setItem'>, list: readonly SavedPrompt[]): void {
  try {
    storage.setItem(KEY, JSON.stringify(list));
  } catch {
    // the prompts stay for this session only
  }
}
