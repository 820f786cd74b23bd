// The knowledge library of two devices: the later version of each document,
// tombstoned ones gone, and numbers that both devices gave out made unique.

import type { SyncKnowledgeDoc } from './shapes';

/** The version a document is stored under at the account service. */
export const knowledgeVersion = (d: SyncKnowledgeDoc) => d.updatedAt ?? d.createdAt;

const byCreation = (a: SyncKnowledgeDoc, b: SyncKnowledgeDoc) =>
  a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export function renumberKnowledgeDocs<D extends SyncKnowledgeDoc>(docs: readonly D[]): D[] {
  const groups = new Map<number, D[]>();
  let largest = 0;
  for (const d of docs) {
    if (d.number === undefined) continue;
    largest = Math.max(largest, d.number);
    groups.set(d.number, [...(groups.get(d.number) ?? []), d]);
  }
  const renumbered = new Map<string, number>();
  for (const group of groups.values()) {
    if (group.length < 2) continue;
    for (const d of [...group].sort(byCreation).slice(1)) renumbered.set(d.id, ++largest);
  }
  if (renumbered.size === 0) return [...docs];
  return docs.map((d) => (renumbered.has(d.id) ? { ...d, number: renumbered.get(d.id) } : d));
}

export function mergeKnowledge<D extends SyncKnowledgeDoc>(local: readonly D[], fetched: readonly D[], tombstoned: ReadonlySet<string>): D[] {
  const byId = new Map(fetched.map((d) => [d.id, d]));
  for (const l of local) {
    const there = byId.get(l.id);
    if (!there || knowledgeVersion(l) > knowledgeVersion(there)) byId.set(l.id, l);
  }
  const kept = [...byId.values()].filter((d) => !tombstoned.has(d.id));
  return renumberKnowledgeDocs(kept).sort((a, b) => b.createdAt - a.createdAt);
}
