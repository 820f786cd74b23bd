// Two versions of one chat become one. A merge never loses a message: every
// message of either side survives, each one after the message it followed on
// its own side, and a deleted message stays deleted. The chat's own fields and
// each message's are merged field by field (`mergeFields`): each from the side
// that edited it last, the rest from the newer version. Artifacts are merged
// one by one (`merge-artifacts.ts`).

import { CHAT_RULES, mergeFields, MESSAGE_RULES } from '../storage/field-times';
import type { Conversation, Message, MessageBranch } from '../storage/records';
import { mergeArtifactLists } from './merge-artifacts';

const version = (c: Conversation) => c.updatedAt ?? 0;

/**
 * Branches of one message on both sides, by number. The older side's branch
 * with the number the newer side shows is the older copy of the shown line:
 * whatever it holds that neither side shows stays, under a number of its own.
 */
function mergeBranches(
  newer: readonly MessageBranch[] = [],
  older: readonly MessageBranch[] = [],
  newerIsLocal: boolean,
  shown: number,
  shownIds: ReadonlySet<string>,
): MessageBranch[] {
  const olderByN = new Map(older.map((b) => [b.n, b]));
  const merged = newer.map((b) => {
    const twin = olderByN.get(b.n);
    if (!twin) return b;
    const [local, remote] = newerIsLocal ? [b, twin] : [twin, b];
    return { ...b, messages: mergeMessageLists(local.messages, remote.messages, newerIsLocal, shownIds) };
  });
  const newerNs = new Set(newer.map((b) => b.n));
  let top = Math.max(shown, ...newer.map((b) => b.n), ...older.map((b) => b.n));
  for (const b of older) {
    if (newerNs.has(b.n)) continue;
    if (b.n !== shown) merged.push(b);
    else if (b.messages.some((m) => !m.id || !shownIds.has(m.id))) merged.push({ ...b, n: ++top });
  }
  return merged;
}

/** A text neither side stamped (a reply streamed on one device): the longer one is the further one. */
const textStamped = (m: Message) => m.fieldTimes?.content !== undefined;

function mergeMessage(local: Message, remote: Message, localNewer: boolean, shownIds: ReadonlySet<string>): Message {
  const newer = localNewer ? local : remote;
  const older = localNewer ? remote : local;
  const merged: Message = mergeFields(local, remote, MESSAGE_RULES, localNewer);
  if (local.deleted || remote.deleted) merged.deleted = true;
  if (!textStamped(local) && !textStamped(remote) && (remote.content ?? '').length > (local.content ?? '').length) {
    merged.content = remote.content;
    if (remote.raw !== undefined) merged.raw = remote.raw;
  }
  if (newer.branches || older.branches) {
    const branches = mergeBranches(newer.branches, older.branches, localNewer, newer.activeBranch ?? 1, shownIds);
    if (branches.length) merged.branches = branches;
  }
  return merged;
}

/**
 * Remote messages in their order, each shared one merged; a local-only message
 * goes after the message it followed locally, behind the remote-only messages
 * that follow that one (a, b local and a, c remote give a, c, b).
 */
function mergeMessageLists(local: readonly Message[], remote: readonly Message[], localNewer: boolean, shownIds: ReadonlySet<string>): Message[] {
  const localById = new Map<string, Message>();
  for (const m of local) if (m.id) localById.set(m.id, m);
  const remoteIndex = new Map<string, number>();
  remote.forEach((m, i) => m.id && !remoteIndex.has(m.id) && remoteIndex.set(m.id, i));
  const shared = remote.map((m) => m.id !== undefined && localById.has(m.id));
  const nextShared: number[] = new Array(remote.length + 1).fill(remote.length);
  for (let i = remote.length - 1; i >= 0; i--) nextShared[i] = shared[i] ? i : nextShared[i + 1];

  const before = new Map<number, Message[]>();
  let anchor = -1;
  for (const m of local) {
    const at = m.id !== undefined ? remoteIndex.get(m.id) : undefined;
    if (at !== undefined) {
      anchor = at;
      continue;
    }
    const slot = nextShared[anchor + 1];
    const list = before.get(slot) ?? [];
    list.push(m);
    before.set(slot, list);
  }

  const out: Message[] = [];
  remote.forEach((m, i) => {
    out.push(...(before.get(i) ?? []));
    const twin = shared[i] ? localById.get(m.id!) : undefined;
    out.push(twin ? mergeMessage(twin, m, localNewer, shownIds) : m);
  });
  out.push(...(before.get(remote.length) ?? []));
  return out;
}

/** Ids that the given messages keep inside their stored branches. */
function idsInBranches(messages: readonly Message[]): Set<string> {
  const ids = new Set<string>();
  const walk = (list: readonly Message[]) => {
    for (const m of list) for (const b of m.branches ?? []) for (const inner of b.messages) {
      if (inner.id) ids.add(inner.id);
      walk([inner]);
    }
  };
  walk(messages);
  return ids;
}

export function mergeChat(local: Conversation, remote: Conversation): Conversation {
  const localNewer = version(local) >= version(remote);
  const newer = localNewer ? local : remote;

  // A message the newer side moved into a branch is shown there, not twice.
  // Every message either side shows stays in the merged transcript (or in a branch the newer side moved it to).
  const shownIds = new Set([...local.messages, ...remote.messages].flatMap((m) => (m.id ? [m.id] : [])));
  let messages = mergeMessageLists(local.messages, remote.messages, localNewer, shownIds);
  const shownByNewer = new Set(newer.messages.map((m) => m.id));
  const inBranches = idsInBranches(messages);
  messages = messages.filter((m) => !m.id || shownByNewer.has(m.id) || !inBranches.has(m.id));

  const merged: Conversation = { ...mergeFields(local, remote, CHAT_RULES, localNewer), messages, updatedAt: Math.max(version(local), version(remote)) };
  const artifacts = mergeArtifactLists(local.artifacts ?? [], remote.artifacts ?? [], localNewer, [...(local.deletedArtifacts ?? []), ...(remote.deletedArtifacts ?? [])]);
  if (local.artifacts || remote.artifacts) merged.artifacts = artifacts.artifacts;
  if (artifacts.deleted.length) merged.deletedArtifacts = artifacts.deleted;
  else delete merged.deletedArtifacts;
  return merged;
}
