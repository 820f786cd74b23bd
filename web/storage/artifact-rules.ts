// The artifact record: a Markdown document kept beside a chat, its history of
// earlier versions, the edits held while two heads wrote at once, and the
// rules every writer goes through — revisions on content changes, the four
// inclusion modes, the signature a card or vector was made from, the recall
// handle, which documents a chat carries, and the tombstones a removal leaves.

import type { Conversation } from './records';
import type { Artifact, ArtifactRevision, RevisionBy, Tombstone } from './artifact-records';

export type {
  Artifact,
  ArtifactRevision,
  CodexProposal,
  HeldEdit,
  LibrarianAction,
  LibrarianEntry,
  RevisionBy,
  Tombstone,
} from './artifact-records';

export const MAX_REVISIONS = 20;
export const MAX_HELD_EDITS = 4;
export const MAX_LIBRARIAN_ROWS = 100;

/** A record as stored: the three required fields must be there and be texts. */
export function isArtifact(value: unknown): value is Artifact {
  const a = value as Partial<Artifact> | null;
  return !!a && typeof a === 'object' && typeof a.id === 'string' && typeof a.name === 'string' && typeof a.content === 'string';
}

/** The artifacts of a stored list that are well-formed; anything else is left out. */
export const artifactsOf = (list: readonly unknown[] | undefined): Artifact[] => (list ?? []).filter(isArtifact);

/** Keeps the last `limit` revisions. */
export const keepRevisions = (revisions: readonly ArtifactRevision[]) => revisions.slice(-MAX_REVISIONS);

/** The patch over the artifact, id kept; a content change snapshots the old content and name first. */
export function reviseArtifact(artifact: Artifact, patch: Partial<Artifact>, by: RevisionBy, at: number): Artifact {
  const next: Artifact = { ...artifact, ...patch, id: artifact.id };
  if (patch.content !== undefined && patch.content !== artifact.content) {
    next.revisions = keepRevisions([...(artifact.revisions ?? []), { content: artifact.content, name: artifact.name, at, by }]);
  }
  return next;
}

export type ArtifactMode = 'off' | 'full' | 'advanced' | 'indexed';

export const ARTIFACT_MODES: readonly ArtifactMode[] = ['full', 'advanced', 'indexed', 'off'];

export function artifactMode(a: Pick<Artifact, 'disabled' | 'scope' | 'cardIndex'>): ArtifactMode {
  if (a.disabled) return 'off';
  if (a.scope !== 'ondemand') return 'full';
  return a.cardIndex ? 'advanced' : 'indexed';
}

export function withArtifactMode<T extends Artifact>(a: T, mode: ArtifactMode): T {
  const { disabled: _d, cardIndex: _c, ...rest } = a;
  switch (mode) {
    case 'off':
      return { ...a, disabled: true };
    case 'full':
      return { ...rest, scope: 'always' } as T;
    case 'advanced':
      return { ...rest, scope: 'ondemand', cardIndex: true } as T;
    case 'indexed':
      return { ...rest, scope: 'ondemand' } as T;
  }
}

/** The mode a click on the chip moves to: full → advanced → indexed → off → full. */
export const nextArtifactMode = (mode: ArtifactMode): ArtifactMode => ARTIFACT_MODES[(ARTIFACT_MODES.indexOf(mode) + 1) % ARTIFACT_MODES.length];

/** "<length>:<hash>": the 32-bit string hash from 5381, times 33 plus each UTF-16 unit, unsigned, in base 36. */
export function contentSignature(text: string): string {
  let hash = 5381;
  for (let i = 0; i < text.length; i++) hash = (Math.imul(hash, 33) + text.charCodeAt(i)) | 0;
  return `${text.length}:${(hash >>> 0).toString(36)}`;
}

/** The name lower-cased, runs of anything but a–z and 0–9 made "-", trimmed of "-", at most 48 characters. */
export const recallSlug = (name: string) =>
  name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 48);

/** The handle the model recalls a document by: its slug, or its id when the name has no letters or digits to slug. */
export const recallHandle = (a: Pick<Artifact, 'id' | 'name'>) => recallSlug(a.name) || a.id;

/** Names compare trimmed and case-insensitively. */
export const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** The Library shelf: the artifacts of the chat marked `library`. */
export function libraryArtifacts(conversations: readonly Conversation[]): Artifact[] {
  return artifactsOf(conversations.find((c) => c.library)?.artifacts);
}

/** The chat's own documents, then the shelf's switched on for it, then the attached Library documents, each once; `missing` names attachments whose document is gone. */
export function chatDocuments(chat: Conversation, shelf: readonly unknown[], library: readonly unknown[]): { documents: Artifact[]; missing: string[] } {
  const taken = new Set<string>();
  const documents: Artifact[] = [];
  const take = (d: Artifact) => {
    if (d.disabled || taken.has(d.id)) return;
    taken.add(d.id);
    documents.push(d);
  };
  artifactsOf(chat.artifacts).forEach(take);
  const on = new Set(chat.groupArtifactsOn ?? []);
  artifactsOf(shelf)
    .filter((d) => on.has(d.id))
    .forEach(take);
  const libraryById = new Map(artifactsOf(library).map((d) => [d.id, d]));
  const missing: string[] = [];
  const seen = new Set<string>();
  for (const ref of chat.attachments ?? []) {
    if (seen.has(ref.artId)) continue;
    seen.add(ref.artId);
    const doc = libraryById.get(ref.artId);
    if (!doc) missing.push(ref.artId);
    else if (!ref.disabled) take(ref.scope === 'always' || ref.scope === 'ondemand' ? { ...doc, scope: ref.scope } : doc);
  }
  return { documents, missing };
}

/** Tombstones with one more per removed id, the newest time kept for each. */
export function withTombstones(tombstones: readonly Tombstone[] | undefined, ids: Iterable<string>, at: number): Tombstone[] {
  const byId = new Map((tombstones ?? []).map((t) => [t.id, t.at]));
  for (const id of ids) byId.set(id, Math.max(at, byId.get(id) ?? at));
  return [...byId].map(([id, when]) => ({ id, at: when }));
}

/**
 * The owner's list without the removed artifacts, each removal tombstoned so a
 * sync from another device does not bring it back.
 */
export function removeArtifacts<T extends { artifacts?: unknown[]; deletedArtifacts?: Tombstone[] }>(owner: T, ids: Iterable<string>, at: number): T {
  const gone = new Set(ids);
  const present = (owner.artifacts ?? []).filter((a) => isArtifact(a) && gone.has(a.id)).map((a) => (a as Artifact).id);
  if (!present.length) return owner;
  return {
    ...owner,
    artifacts: (owner.artifacts ?? []).filter((a) => !(isArtifact(a) && gone.has(a.id))),
    deletedArtifacts: withTombstones(owner.deletedArtifacts, present, at),
  };
}
