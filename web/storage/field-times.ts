// When each field of a synced record was last edited, and the one merge rule
// every synced kind shares. Two devices' copies of a record become one field
// by field: each field (or group of fields that change together) comes from
// the side that edited it last, so an edit made on a device that had not seen
// the other side's edits survives unless the same field was edited later.
// Fields neither side stamped (records written before stamps existed, or
// fields only the program sets) come from the newer copy as a whole, as they
// always did. Lists of sub-records (messages, artifacts, shelf documents)
// are merged by each kind, every element by this same rule.
//
// The commit and patch steps stamp what they change (`stampEdits`); the
// merges call `mergeFields`. A stamp is kept under the group's name where a
// group is given (the names stored files already hold), else the field's.

import type { Conversation, Folder } from './records';
import { sameRecord } from './same-record';

export type FieldTimes = Record<string, number>;

export interface FieldRules {
  /** Fields that change together, stamped under the group's name. */
  groups?: Readonly<Record<string, readonly string[]>>;
  /** Fields the kind merges itself (ids, versions, lists of sub-records): never stamped or taken here. */
  own?: readonly string[];
  /** Fields holding one record merged field by field by its own rules, its stamps inside it. */
  nested?: Readonly<Record<string, FieldRules>>;
}

type Stamped = { fieldTimes?: FieldTimes };
type Fields = Record<string, unknown>;

/** Field groups of a chat that change together (names stored files hold). */
export const CHAT_FIELD_GROUPS = {
  title: ['title', 'titleManuallySet', 'autoTitleVersion', 'autoTitleCheckpoint'],
  mode: ['mode', 'zaruRoruOn'],
} as const;

/** A model test's record (`arena`): each of its fields on its own. */
export const MODEL_TEST_RULES: FieldRules = { own: ['fieldTimes'] };

export const CHAT_RULES: FieldRules = {
  groups: CHAT_FIELD_GROUPS,
  own: ['id', 'messages', 'artifacts', 'deletedArtifacts', 'createdAt', 'updatedAt', 'filesRoot', 'fieldTimes'],
  nested: { arena: MODEL_TEST_RULES },
};

/** A message's text and its raw form change together; its branches and deletion are merged by the chat merge. */
export const MESSAGE_RULES: FieldRules = {
  groups: { content: ['content', 'raw'] },
  own: ['id', 'branches', 'deleted', 'fieldTimes'],
};

/** An artifact's mode (inclusion and visibility) and name are groups; its text is merged by its own edit times. */
export const ARTIFACT_RULES: FieldRules = {
  groups: { mode: ['disabled', 'scope', 'cardIndex'], name: ['name'] },
  own: ['id', 'content', 'revisions', 'pending', 'updatedAt', 'updatedByHead', 'copiedAt', 'fieldTimes'],
};

export const FOLDER_RULES: FieldRules = {
  own: ['id', 'sharedArtifacts', 'deletedArtifacts', 'agents', 'deletedAgents', 'createdAt', 'updatedAt', 'root', 'fieldTimes'],
};

/** The settings record: every field on its own but the key library, which has a merge of its own. */
export const SETTINGS_RULES: FieldRules = { own: ['savedProviderKeys', 'deletedProviderTokenIds', 'fieldTimes'] };

export const KNOWLEDGE_RULES: FieldRules = {
  own: ['id', 'number', 'createdAt', 'updatedAt', 'fieldTimes'],
};

const isObject = (v: unknown): v is Fields => typeof v === 'object' && v !== null && !Array.isArray(v);

function stampKey(rules: FieldRules, field: string): string {
  for (const [name, fields] of Object.entries(rules.groups ?? {})) if (fields.includes(field)) return name;
  return field;
}

const fieldsOf = (rules: FieldRules, key: string): readonly string[] => rules.groups?.[key] ?? [key];

/**
 * `next` with every field that differs from `old` stamped `at` (nested
 * records stamped inside); the very record when nothing changed.
 */
export function stampEdits<T extends object>(old: T | undefined, next: T, rules: FieldRules, at: number): T {
  if (!old || old === next) return next;
  const [before, after] = [old as Fields, next as Fields];
  const own = new Set(rules.own ?? []);
  const times: FieldTimes = { ...(after.fieldTimes as FieldTimes | undefined) };
  let out: Fields | undefined;
  let stamped = false;
  for (const field of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (own.has(field) || before[field] === after[field]) continue;
    const inner = rules.nested?.[field];
    if (inner && isObject(before[field]) && isObject(after[field])) {
      const nestedNext = stampEdits(before[field], after[field], inner, at);
      if (nestedNext !== after[field]) (out ??= { ...after })[field] = nestedNext;
      continue;
    }
    if (sameRecord(before[field], after[field])) continue;
    times[stampKey(rules, field)] = at;
    stamped = true;
  }
  if (stamped) (out ??= { ...after }).fieldTimes = times;
  return (out ?? next) as T;
}

/**
 * The two copies as one: every stamped field (or group) from the side that
 * stamped it later, nested records merged alike, everything else from the
 * newer copy (`aNewer`), which also wins equal stamps. The stamps are the
 * later of both. The kind's own fields come from the newer copy; the caller
 * merges them.
 */
export function mergeFields<T extends object>(a: T, b: T, rules: FieldRules, aNewer: boolean): T {
  const [fa, fb] = [a as Fields, b as Fields];
  const out: Fields = { ...(aNewer ? fa : fb) };
  const [ta, tb] = [(fa.fieldTimes ?? {}) as FieldTimes, (fb.fieldTimes ?? {}) as FieldTimes];
  const own = new Set(rules.own ?? []);
  const times: FieldTimes = {};
  for (const key of new Set([...Object.keys(ta), ...Object.keys(tb)])) {
    const [at, bt] = [ta[key] ?? 0, tb[key] ?? 0];
    times[key] = Math.max(at, bt);
    if (at === bt) continue;
    const from = at > bt ? fa : fb;
    for (const field of fieldsOf(rules, key)) {
      if (own.has(field)) continue;
      if (from[field] === undefined) delete out[field];
      else out[field] = from[field];
    }
  }
  for (const [field, inner] of Object.entries(rules.nested ?? {})) {
    // Stamped as a whole when it appeared or went; field by field while both hold it.
    if (isObject(fa[field]) && isObject(fb[field]) && (ta[field] ?? 0) === (tb[field] ?? 0)) {
      out[field] = mergeFields(fa[field], fb[field], inner, aNewer);
    }
  }
  if (Object.keys(times).length) out.fieldTimes = times;
  else delete out.fieldTimes;
  return out as T;
}

/** The latest edit a record shows: its version or any field's stamp. */
export function lastEdit(record: Stamped, version = 0): number {
  return Math.max(version, ...Object.values(record.fieldTimes ?? {}));
}

const byId = <T extends { id: string }>(list: readonly T[] | undefined) => new Map((list ?? []).map((e) => [e.id, e]));

/** Each element of `next` that is not the very record in `old` (by id) stamped with `stamp`; the same list when nothing changed. */
function stampList<T extends { id: string }>(old: readonly T[] | undefined, next: T[] | undefined, stamp: (was: T, now: T) => T): T[] | undefined {
  if (!next || !old || old === next) return next;
  const before = byId(old);
  let changed = false;
  const out = next.map((e) => {
    const was = before.get(e.id);
    const stamped = was && was !== e ? stamp(was, e) : e;
    if (stamped !== e) changed = true;
    return stamped;
  });
  return changed ? out : next;
}

/** The chat with every field the change touched stamped `at`: its own, its messages' and its artifacts' (by id). */
export function stampChatEdits(old: Conversation | undefined, next: Conversation, at: number): Conversation {
  if (!old || old === next) return next;
  let chat = stampEdits(old, next, CHAT_RULES, at);
  const messages = stampList(old.messages, chat.messages, (was, now) => stampEdits(was, now, MESSAGE_RULES, at));
  const artifacts = stampList(old.artifacts, chat.artifacts, (was, now) => stampEdits(was, now, ARTIFACT_RULES, at));
  if (messages !== chat.messages) chat = { ...chat, messages: messages! };
  if (artifacts !== chat.artifacts) chat = { ...chat, artifacts };
  return chat;
}

/** The folder with every field the change touched stamped `at`, its shelf documents' too (by id). */
export function stampFolderEdits(old: Folder | undefined, next: Folder, at: number): Folder {
  if (!old || old === next) return next;
  const folder = stampEdits(old, next, FOLDER_RULES, at);
  const shelf = stampList(old.sharedArtifacts, folder.sharedArtifacts, (was, now) => stampEdits(was, now, ARTIFACT_RULES, at));
  return shelf === folder.sharedArtifacts ? folder : { ...folder, sharedArtifacts: shelf };
}
