// Two versions of one chat become one. A merge never loses a message: every
// message of either side survives, each one after the message it followed on
// its own side, and a deleted message or artifact stays deleted. The newer
// version's fields win as a whole, so a field the newer side removed stays
// removed, except the settings the user changed (title, pin, archive,
// workspace, ...), each taken from the side that changed it last. Artifacts
// are merged one by one and field by field, since either device may have
// edited any of them: the later text edit wins and the other text is kept in
// its revisions, the later mode and name win on their own, and the held edits
// of both stay.

import { isArtifact, keepRevisions, MAX_HELD_EDITS, type Artifact, type ArtifactRevision, type HeldEdit } from '../storage/artifact-rules';
import { ARTIFACT_FIELD_GROUPS, CHAT_FIELD_GROUPS, laterGroups } from '../storage/field-times';
import type { Conversation, Message, MessageBranch } from '../storage/records';

type Tombstone = { id: string; at: number };

const version = (c: Conversation) => c.updatedAt ?? 0;

/** United by id; entries of `first` win and come first. */
function uniteById<T extends { id: string }>(first: readonly T[], second: readonly T[]): T[] {
  const ids = new Set(first.map((e) => e.id));
  return [...first, ...second.filter((e) => !ids.has(e.id))];
}

/** When the artifact's content last changed: a write's time or the newest revision's (every edit leaves one). */
const editedAt = (a: Artifact) => Math.max(a.updatedAt ?? 0, ...(a.revisions ?? []).map((r) => r.at));

const revisionKey = (r: ArtifactRevision) => JSON.stringify([r.at, r.name, r.content]);

/**
 * The later content edit with the revisions and the held edits of both; the
 * mode and the name each from the side that changed it last. A text of the
 * other side that the winner never held becomes the newest revision, replaced
 * when the winner's edit landed, so no edit is lost.
 */
function mergeArtifact(local: Artifact, remote: Artifact, localNewer: boolean): Artifact {
  const [lt, rt] = [editedAt(local), editedAt(remote)];
  const [winner, loser] = lt > rt || (lt === rt && localNewer) ? [local, remote] : [remote, local];
  const both = [...(winner.revisions ?? []), ...(loser.revisions ?? [])];
  const revisions = [...new Map(both.map((r) => [revisionKey(r), r])).values()].sort((a, b) => a.at - b.at);
  if (loser.content !== winner.content && !revisions.some((r) => r.content === loser.content)) {
    const by = winner.revisions?.at(-1)?.by;
    revisions.push({ content: loser.content, name: loser.name, at: editedAt(winner), ...(by ? { by } : {}) });
  }
  const merged: Artifact = revisions.length ? { ...winner, revisions: keepRevisions(revisions) } : { ...winner };
  const pending = heldEditsOfBoth(winner, loser);
  if (pending.length) merged.pending = pending;
  return laterGroups(merged, local, remote, ARTIFACT_FIELD_GROUPS);
}

const heldKey = (h: HeldEdit) => JSON.stringify([h.at, h.head, h.content]);

/** The held edits of both copies, each once, oldest first, as many as a document holds. */
function heldEditsOfBoth(a: Artifact, b: Artifact): HeldEdit[] {
  const both = [...(a.pending ?? []), ...(b.pending ?? [])];
  const once = [...new Map(both.map((h) => [heldKey(h), h])).values()].sort((x, y) => x.at - y.at);
  return once.slice(-MAX_HELD_EDITS);
}

/** By id in the remote order, local-only ones after; each shared one merged; tombstoned ids removed. */
function mergeArtifacts(local: readonly Artifact[], remote: readonly Artifact[], localNewer: boolean, deleted: Set<string>): Artifact[] {
  const byId = new Map(remote.map((a) => [a.id, a]));
  for (const a of local) {
    const twin = byId.get(a.id);
    if (!twin) byId.set(a.id, a);
    else if (isArtifact(a) && isArtifact(twin)) byId.set(a.id, mergeArtifact(a, twin, localNewer));
    else if (localNewer) byId.set(a.id, a);
  }
  return [...byId.values()].filter((a) => !deleted.has(a.id));
}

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

function mergeMessage(local: Message, remote: Message, localNewer: boolean, shownIds: ReadonlySet<string>): Message {
  const newer = localNewer ? local : remote;
  const older = localNewer ? remote : local;
  const merged: Message = { ...newer };
  if (local.deleted || remote.deleted) merged.deleted = true;
  if ((remote.content ?? '').length > (local.content ?? '').length) {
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

  const deletedArtifacts = uniteById<Tombstone>(local.deletedArtifacts ?? [], remote.deletedArtifacts ?? []);
  const deletedIds = new Set(deletedArtifacts.map((d) => d.id));

  // A message the newer side moved into a branch is shown there, not twice.
  // Every message either side shows stays in the merged transcript (or in a branch the newer side moved it to).
  const shownIds = new Set([...local.messages, ...remote.messages].flatMap((m) => (m.id ? [m.id] : [])));
  let messages = mergeMessageLists(local.messages, remote.messages, localNewer, shownIds);
  const shownByNewer = new Set(newer.messages.map((m) => m.id));
  const inBranches = idsInBranches(messages);
  messages = messages.filter((m) => !m.id || shownByNewer.has(m.id) || !inBranches.has(m.id));

  const merged: Conversation = laterGroups({ ...newer, messages, updatedAt: Math.max(version(local), version(remote)) }, local, remote, CHAT_FIELD_GROUPS);
  if (local.artifacts || remote.artifacts) {
    merged.artifacts = mergeArtifacts(local.artifacts ?? [], remote.artifacts ?? [], localNewer, deletedIds);
  }
  if (deletedArtifacts.length) merged.deletedArtifacts = deletedArtifacts;
  else delete merged.deletedArtifacts;
  return merged;
}
