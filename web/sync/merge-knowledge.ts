// The knowledge library's numbers, given as documents are saved and loaded,
// and the library of two devices: each document merged field by field
// (`mergeFields`), tombstoned ones gone, and numbers that both devices gave
// out made unique.

import { KNOWLEDGE_RULES, mergeFields } from '../storage/field-times';
import { sameRecord } from '../storage/same-record';
import type { SyncKnowledgeDoc } from './shapes';

/** The number after the largest given so far. */
export function nextKnowledgeNumber(list: readonly { number?: number }[]): number {
  return list.reduce((top, d) => (d.number !== undefined && d.number > top ? d.number : top), 0) + 1;
}

/** Documents without a number get one in creation order after the largest; a fully numbered list is returned as it is. */
export function numberKnowledgeDocs<D extends { number?: number; createdAt: number }>(list: D[]): D[] {
  if (list.every((d) => d.number !== undefined)) return list;
  let next = nextKnowledgeNumber(list);
  const order = list.filter((d) => d.number === undefined).sort((a, b) => a.createdAt - b.createdAt);
  const numbers = new Map(order.map((d) => [d, next++]));
  return list.map((d) => (numbers.has(d) ? { ...d, number: numbers.get(d) } : d));
}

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

/**
 * One document of both sides. A merge that differs from the fetched copy is
 * versioned past it, so that it goes back up over that copy.
 */
export function mergeKnowledgeDoc<D extends SyncKnowledgeDoc>(local: D, fetched: D): D {
  const [lv, fv] = [knowledgeVersion(local), knowledgeVersion(fetched)];
  if (lv === fv && sameRecord(local, fetched)) return local;
  // Where neither stamped a field, the strictly later version wins, else the account's copy.
  const merged: D = mergeFields(local, fetched, KNOWLEDGE_RULES, lv > fv);
  const version = Math.max(lv, fv);
  merged.updatedAt = version === fv && !sameRecord({ ...merged, updatedAt: fv }, fetched) ? fv + 1 : version;
  return merged;
}

export function mergeKnowledge<D extends SyncKnowledgeDoc>(local: readonly D[], fetched: readonly D[], tombstoned: ReadonlySet<string>): D[] {
  const byId = new Map(fetched.map((d) => [d.id, d]));
  for (const l of local) {
    const there = byId.get(l.id);
    byId.set(l.id, there ? mergeKnowledgeDoc(l, there) : l);
  }
  const kept = [...byId.values()].filter((d) => !tombstoned.has(d.id));
  return renumberKnowledgeDocs(kept).sort((a, b) => b.createdAt - a.createdAt);
}
