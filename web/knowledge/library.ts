// The knowledge library of one main window: the list held by its store,
// written after every change and deleted on the account as well.

import { KNOWLEDGE_RULES, stampEdits } from '../storage/field-times';
import type { FrameStore } from '../store/frame-store';
import { withSavedDoc, type KnowledgeDoc } from './knowledge-rules';

export const knowledgeList = (store: FrameStore) => store.knowledge() as KnowledgeDoc[];

export async function saveKnowledgeDoc(store: FrameStore, doc: KnowledgeDoc, now = Date.now()): Promise<KnowledgeDoc> {
  const old = knowledgeList(store).find((d) => d.id === doc.id);
  const list = withSavedDoc(knowledgeList(store), stampEdits(old, doc, KNOWLEDGE_RULES, now), now);
  store.setKnowledge(list);
  await store.saveKnowledge(list);
  return list[0];
}

/**
 * A late answer (a card, a playbook) lands on the document as it is now, by id,
 * so it keeps what other answers wrote meanwhile; on nothing once it was deleted.
 */
export async function patchKnowledgeDoc(store: FrameStore, id: string, fields: Partial<KnowledgeDoc>, now = Date.now()): Promise<KnowledgeDoc | undefined> {
  const current = knowledgeList(store).find((d) => d.id === id);
  return current ? saveKnowledgeDoc(store, { ...current, ...fields, id }, now) : undefined;
}

export async function deleteKnowledgeDoc(store: FrameStore, id: string): Promise<void> {
  const list = knowledgeList(store).filter((d) => d.id !== id);
  store.setKnowledge(list);
  await store.saveKnowledge(list);
  await store.deleteKnowledgeRemote(id);
}
