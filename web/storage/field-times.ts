// When the user last changed a chat's settings and an artifact's mode or name,
// apart from the chat's own version. Two devices' copies of a chat are merged
// with the newer copy's fields, and a rename on one device must not lose to an
// unrelated message added on the other: the commit and patch steps stamp each
// group of fields they change, and the merge takes every stamped group from
// the side that changed it last.

import type { Conversation } from './records';

/** Field groups of a chat that change together. */
export const CHAT_FIELD_GROUPS = {
  title: ['title', 'titleManuallySet', 'autoTitleVersion', 'autoTitleCheckpoint'],
  pinned: ['pinned'],
  archived: ['archived'],
  folderId: ['folderId'],
  model: ['model'],
  thinkingLevel: ['thinkingLevel'],
  mode: ['mode', 'zaruRoruOn'],
  promptTransparency: ['promptTransparency'],
  supportStatus: ['supportStatus'],
} as const;

/** Field groups of an artifact: its mode (inclusion and visibility) and its name. */
export const ARTIFACT_FIELD_GROUPS = {
  mode: ['disabled', 'scope', 'cardIndex'],
  name: ['name'],
} as const;

export type FieldTimes = Record<string, number>;
type Groups = Readonly<Record<string, readonly string[]>>;
type Stamped = { fieldTimes?: FieldTimes };
type Fields = Record<string, unknown>;

const sameGroup = (a: Fields, b: Fields, keys: readonly string[]) => keys.every((k) => a[k] === b[k]);

/** `next` with every group that differs from `old` stamped `at`; the very record when nothing changed. */
export function stampChangedGroups<T extends Stamped>(old: T, next: T, groups: Groups, at: number): T {
  const changed = Object.keys(groups).filter((g) => !sameGroup(old as Fields, next as Fields, groups[g]));
  if (!changed.length) return next;
  const times: FieldTimes = { ...next.fieldTimes };
  for (const g of changed) times[g] = at;
  return { ...next, fieldTimes: times };
}

/**
 * `merged` with each group taken from whichever of `a` and `b` stamped it
 * later (its fields as that side holds them, absent ones removed); on equal
 * stamps `merged` keeps its own. The stamps are the later of both.
 */
export function laterGroups<T extends Stamped>(merged: T, a: T, b: T, groups: Groups): T {
  const [ta, tb] = [a.fieldTimes ?? {}, b.fieldTimes ?? {}];
  const names = [...new Set([...Object.keys(ta), ...Object.keys(tb)])].filter((g) => g in groups);
  if (!names.length) return merged;
  const out = { ...merged } as Fields;
  const times: FieldTimes = { ...merged.fieldTimes };
  for (const g of names) {
    const [at, bt] = [ta[g] ?? 0, tb[g] ?? 0];
    times[g] = Math.max(at, bt);
    if (at === bt) continue;
    const from = (at > bt ? a : b) as Fields;
    for (const k of groups[g]) {
      if (from[k] === undefined) delete out[k];
      else out[k] = from[k];
    }
  }
  out.fieldTimes = times;
  return out as T;
}

/** The chat with the groups the change touched stamped `at`, its artifacts' (by id) too. */
export function stampChatEdits(old: Conversation | undefined, next: Conversation, at: number): Conversation {
  if (!old) return next;
  let chat = stampChangedGroups(old, next, CHAT_FIELD_GROUPS, at);
  const before = new Map((old.artifacts ?? []).map((a) => [a.id, a]));
  if (chat.artifacts?.some((a) => before.has(a.id) && before.get(a.id) !== a)) {
    const artifacts = chat.artifacts.map((a) => {
      const was = before.get(a.id);
      return was && was !== a ? stampChangedGroups(was, a, ARTIFACT_FIELD_GROUPS, at) : a;
    });
    chat = { ...chat, artifacts };
  }
  return chat;
}
