// @vitest-environment node
// Late answers on a library document: each lands on the document as stored
// when it arrives, and on nothing once the document was deleted.
import { describe, expect, it } from 'vitest';
import { testStore } from '../chat/test-store';
import { knowledgeList, patchKnowledgeDoc, saveKnowledgeDoc } from './library';
import type { KnowledgeDoc } from './knowledge-rules';

const doc: KnowledgeDoc = { id: 'k1', source: { title: 'Soil' }, document: 'Roots need air.', skeleton: ['Roots need air'], transcript: 't', createdAt: 1 };
const card = { summary: 'Soil basics.', bullets: ['roots'] };
const playbook = { setup: ['dig'], use: [], missing: [] };

describe('late knowledge answers', () => {
  it('a card and a playbook landing on one document both stay', async () => {
    const { store } = testStore([]);
    await saveKnowledgeDoc(store, doc, 1);
    await Promise.all([patchKnowledgeDoc(store, 'k1', { card }, 2), patchKnowledgeDoc(store, 'k1', { playbook }, 3)]);
    expect(knowledgeList(store)).toMatchObject([{ id: 'k1', number: 1, card, playbook, updatedAt: 3 }]);
  });

  it('an answer after the delete brings nothing back', async () => {
    const { store } = testStore([]);
    await saveKnowledgeDoc(store, doc, 1);
    store.setKnowledge([]);
    expect(await patchKnowledgeDoc(store, 'k1', { card }, 2)).toBeUndefined();
    expect(knowledgeList(store)).toEqual([]);
  });
});
