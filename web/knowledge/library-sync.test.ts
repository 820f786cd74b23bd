// The library on two devices through the real synchronisation and the local
// account service: a document saved on one appears on the other, and one
// deleted there stays deleted on both.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startAccountService, signedInClient, type AccountService } from '../sync/testing/account-service';
import { makeDevice } from '../sync/testing/device';
import { deleteKnowledgeDoc, knowledgeList, saveKnowledgeDoc } from './library';
import type { KnowledgeDoc } from './knowledge-rules';

let service: AccountService;
beforeAll(async () => {
  service = await startAccountService();
}, 120_000);
afterAll(() => service?.stop());

const doc = (id: string, createdAt: number): KnowledgeDoc => ({
  id, source: { title: `Talk ${id}` }, document: 'Body.', skeleton: ['a claim'], transcript: 'source', createdAt,
});

describe('the knowledge library across devices', () => {
  it('made on one device, seen on the second; deleted there, gone on both', async () => {
    const email = `kc-${Date.now()}@example.test`;
    await service.createUser(email, 'password1');
    const a = await makeDevice(await signedInClient(service, email, 'password1'));
    const b = await makeDevice(await signedInClient(service, email, 'password1'));

    const saved = await saveKnowledgeDoc(a.workspace, doc('k1', 10), 50);
    await saveKnowledgeDoc(a.workspace, doc('k2', 20), 60);
    expect(saved.number).toBe(1);
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    expect(knowledgeList(b.workspace).map((d) => [d.id, d.number, d.source.title, d.skeleton])).toEqual([['k2', 2, 'Talk k2', ['a claim']], ['k1', 1, 'Talk k1', ['a claim']]]);

    await deleteKnowledgeDoc(b.workspace, 'k1');
    await b.engine.runFirstSync(true);
    await a.engine.runFirstSync(true);
    expect(knowledgeList(a.workspace).map((d) => d.id)).toEqual(['k2']);
    await b.engine.runFirstSync(true);
    expect(knowledgeList(b.workspace).map((d) => d.id)).toEqual(['k2']);
  }, 60_000);
});
