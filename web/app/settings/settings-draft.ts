// The Settings dialog's draft: only the fields the user changed since the
// draft's baseline are written, over the record current at saving time, so a
// synchronisation or inbox change that arrived meanwhile is kept.

import type { Settings } from '../../storage/settings';

/** Kept by this device alone, never written from a draft. */
const LOCAL_ONLY: ReadonlySet<keyof Settings> = new Set(['lastSyncUserId']);

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

export function changedFields(baseline: Settings, draft: Settings): Partial<Settings> {
  const changed: Partial<Settings> = {};
  const keys = new Set([...Object.keys(baseline), ...Object.keys(draft)] as (keyof Settings)[]);
  for (const key of keys) {
    if (LOCAL_ONLY.has(key) || same(baseline[key], draft[key])) continue;
    (changed as Record<string, unknown>)[key] = draft[key];
  }
  return changed;
}

/** The current record with the draft's own changes on top; a field removed in the draft is removed. */
export function applyDraft(current: Settings, baseline: Settings, draft: Settings): Settings {
  const next = { ...current };
  for (const [key, value] of Object.entries(changedFields(baseline, draft))) {
    if (value === undefined) delete (next as Record<string, unknown>)[key];
    else (next as Record<string, unknown>)[key] = value;
  }
  return next;
}

export const CHATS_DIR_BUSY_TEXT = 'A reply is still running. Change the local file location once it has finished.';

/** A new chats folder while a reply runs would commit that reply into the new folder. */
export function saveRefusal(baseline: Settings, draft: Settings, generating: boolean): string | undefined {
  const moved = (draft.chatsDir ?? '').trim() !== (baseline.chatsDir ?? '').trim();
  return moved && generating ? CHATS_DIR_BUSY_TEXT : undefined;
}
