// Artifacts of two devices, a chat's or a workspace shelf's, become one list:
// each shared one merged field by field, and a deletion wins only over edits
// older than it. The text is merged by its own edit times: the later text
// edit (or sharing) wins and the other text is kept in its revisions; every
// other field by its stamp (`mergeFields`); the held edits of both stay.

import { isArtifact, keepRevisions, MAX_HELD_EDITS, type Artifact, type ArtifactRevision, type HeldEdit } from '../storage/artifact-rules';
import type { Tombstone } from '../storage/artifact-records';
import { ARTIFACT_RULES, lastEdit, mergeFields } from '../storage/field-times';

/** When the artifact's text last changed: a write's, the newest revision's or its sharing's time. */
const editedAt = (a: Artifact) => Math.max(a.updatedAt ?? 0, a.copiedAt ?? 0, ...(a.revisions ?? []).map((r) => r.at));

/** The latest edit of any field. */
const touchedAt = (a: Artifact) => lastEdit(a, editedAt(a));

const revisionKey = (r: ArtifactRevision) => JSON.stringify([r.at, r.name, r.content]);
const heldKey = (h: HeldEdit) => JSON.stringify([h.at, h.head, h.content]);

/** The held edits of both copies, each once, oldest first, as many as a document holds. */
function heldEditsOfBoth(a: Artifact, b: Artifact): HeldEdit[] {
  const both = [...(a.pending ?? []), ...(b.pending ?? [])];
  const once = [...new Map(both.map((h) => [heldKey(h), h])).values()].sort((x, y) => x.at - y.at);
  return once.slice(-MAX_HELD_EDITS);
}

/**
 * A text of the other side that the winner never held becomes the newest
 * revision, dated when the winner's edit landed, so no text is lost.
 */
export function mergeArtifact(local: Artifact, remote: Artifact, localNewer: boolean): Artifact {
  const [lt, rt] = [editedAt(local), editedAt(remote)];
  const localText = lt > rt || (lt === rt && localNewer);
  const [winner, loser] = localText ? [local, remote] : [remote, local];
  const both = [...(winner.revisions ?? []), ...(loser.revisions ?? [])];
  const revisions = [...new Map(both.map((r) => [revisionKey(r), r])).values()].sort((a, b) => a.at - b.at);
  if (loser.content !== winner.content && !revisions.some((r) => r.content === loser.content)) {
    const by = winner.revisions?.at(-1)?.by;
    revisions.push({ content: loser.content, name: loser.name, at: editedAt(winner), ...(by ? { by } : {}) });
  }
  // Fields neither side stamped follow the later text, as they always did.
  const out: Artifact = mergeFields(winner, loser, ARTIFACT_RULES, true);
  if (revisions.length) out.revisions = keepRevisions(revisions);
  else delete out.revisions;
  const pending = heldEditsOfBoth(winner, loser);
  if (pending.length) out.pending = pending;
  else delete out.pending;
  return out;
}

export interface MergedArtifacts {
  artifacts: Artifact[];
  /** The tombstones that still hold: those of documents edited after their deletion are gone. */
  deleted: Tombstone[];
}

/**
 * By id in the remote order, local-only ones after; each shared one merged.
 * A tombstoned document stays only when some edit of it came after its deletion.
 */
export function mergeArtifactLists(
  local: readonly Artifact[],
  remote: readonly Artifact[],
  localNewer: boolean,
  stones: readonly Tombstone[],
): MergedArtifacts {
  const byId = new Map(remote.map((a) => [a.id, a]));
  for (const a of local) {
    const twin = byId.get(a.id);
    if (!twin) byId.set(a.id, a);
    else if (isArtifact(a) && isArtifact(twin)) byId.set(a.id, mergeArtifact(a, twin, localNewer));
    else if (localNewer) byId.set(a.id, a);
  }
  const stoneAt = new Map<string, number>();
  for (const s of stones) stoneAt.set(s.id, Math.max(s.at, stoneAt.get(s.id) ?? s.at));
  const artifacts = [...byId.values()].filter((a) => !stoneAt.has(a.id) || (isArtifact(a) && touchedAt(a) > stoneAt.get(a.id)!));
  const kept = new Set(artifacts.map((a) => a.id));
  return { artifacts, deleted: [...stoneAt].filter(([id]) => !kept.has(id)).map(([id, at]) => ({ id, at })) };
}
