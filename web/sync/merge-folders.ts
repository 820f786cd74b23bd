// Folder lists of two devices become one: the remote order, new local folders
// after it, each folder merged field by field (`mergeFields`), its shelf
// documents one by one (`merge-artifacts.ts`) and its agents united.

import { FOLDER_RULES, mergeFields } from '../storage/field-times';
import type { Folder } from '../storage/records';
import { mergeArtifactLists } from './merge-artifacts';

type Tombstone = { id: string; at: number };
type Agent = { id: string; updatedAt?: number };

const stamp = (f: { updatedAt?: number }) => f.updatedAt ?? 0;

function uniteById<T extends { id: string }>(first: readonly T[], second: readonly T[]): T[] {
  const ids = new Set(first.map((e) => e.id));
  return [...first, ...second.filter((e) => !ids.has(e.id))];
}

export function mergeWorkspace(local: Folder, remote: Folder): Folder {
  const localNewer = stamp(local) >= stamp(remote);

  const deletedAgents = uniteById<Tombstone>(local.deletedAgents ?? [], remote.deletedAgents ?? []);
  const goneAgents = new Set(deletedAgents.map((d) => d.id));
  const agents = new Map<string, Agent>(((remote.agents ?? []) as Agent[]).map((a) => [a.id, a]));
  for (const a of (local.agents ?? []) as Agent[]) {
    const there = agents.get(a.id);
    if (!there || stamp(a) > stamp(there) || (stamp(a) === stamp(there) && localNewer)) agents.set(a.id, a);
  }
  const shelf = mergeArtifactLists(local.sharedArtifacts ?? [], remote.sharedArtifacts ?? [], localNewer, [
    ...(local.deletedArtifacts ?? []),
    ...(remote.deletedArtifacts ?? []),
  ]);

  const merged: Folder = mergeFields(local, remote, FOLDER_RULES, localNewer);
  delete merged.root;
  if (local.root !== undefined) merged.root = local.root;
  const keptAgents = [...agents.values()].filter((a) => !goneAgents.has(a.id));
  if (shelf.artifacts.length || local.sharedArtifacts || remote.sharedArtifacts) merged.sharedArtifacts = shelf.artifacts;
  if (keptAgents.length || local.agents || remote.agents) merged.agents = keptAgents;
  if (shelf.deleted.length) merged.deletedArtifacts = shelf.deleted;
  else delete merged.deletedArtifacts;
  if (deletedAgents.length) merged.deletedAgents = deletedAgents;
  else delete merged.deletedAgents;
  if (local.updatedAt !== undefined || remote.updatedAt !== undefined) merged.updatedAt = Math.max(stamp(local), stamp(remote));
  return merged;
}

export function mergeWorkspaceLists(local: readonly Folder[], remote: readonly Folder[], idMap: ReadonlyMap<string, string>): Folder[] {
  const byId = new Map<string, Folder>();
  for (const r of remote) {
    const { root: _root, ...rest } = r;
    byId.set(r.id, rest);
  }
  for (const l of local) {
    const id = idMap.get(l.id) ?? l.id;
    const there = byId.get(id);
    const mine = id === l.id ? l : { ...l, id };
    byId.set(id, there ? mergeWorkspace(mine, there) : mine);
  }
  return [...byId.values()];
}

const nameKey = (f: Folder) => f.name.trim().toLowerCase();

/** Local folder id → remote id, for local folders named like a remote folder with another id. */
export function sameNamedFolders(local: readonly Folder[], remote: readonly Folder[]): Map<string, string> {
  const remoteByName = new Map<string, string>();
  for (const r of remote) if (!remoteByName.has(nameKey(r))) remoteByName.set(nameKey(r), r.id);
  const map = new Map<string, string>();
  for (const l of local) {
    const id = remoteByName.get(nameKey(l));
    if (id !== undefined && id !== l.id) map.set(l.id, id);
  }
  return map;
}
