import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createVault } from '../account/key-vault';
import { withCompiledCodex } from '../chat/artifacts/codex';
import { chatDocuments, libraryArtifacts, reviseArtifact, withArtifactMode } from '../storage/artifact-rules';
import type { Conversation, Folder } from '../storage/records';
import { SYNC_WAITING } from './full-sync';
import { startAccountService, signedInClient, type AccountService } from './testing/account-service';
import { chatWith, makeDevice, message, sealerOf, type Device } from './testing/device';
import { deleteKnowledgeDoc, patchKnowledgeDoc, saveKnowledgeDoc } from '../knowledge/library';
import type { KnowledgeDoc } from '../knowledge/knowledge-rules';
import { DATA_DIR } from '../storage/testing/storage-env';
import { addToShelf, changeArtifact, deleteChatArtifact } from '../library/shelf-actions';
import { unshareArtifact } from '../artifacts/workspace-shelf';
import { setArtifactKind, shareToWorkspaceShelf } from '../store/artifact-actions';

let service: AccountService;
beforeAll(async () => {
  service = await startAccountService();
}, 120_000);
afterAll(() => service?.stop());
afterEach(() => {
  vi.useRealTimers();
});

let users = 0;
async function account(password = 'password1') {
  const email = `user${++users}-${Date.now()}@example.test`;
  await service.createUser(email, password);
  return { email, password, session: () => signedInClient(service, email, password) };
}

const chatOf = (d: Device, id: string) => d.workspace.chats().find((c) => c.id === id);
const idsOf = (c: Conversation | undefined) => c?.messages.map((m) => m.id) ?? [];
const artifactIds = (c: Conversation | undefined) => (c?.artifacts ?? []).map((a) => a.id);
const merges = (...devices: Device[]) => devices.flatMap((d) => d.workspace.events().filter((e) => e.type === 'sync_merged' && /kept both/.test(e.detail)));

describe('chats', () => {
  it('two devices edit one chat while the service is paused: one conflict, both keep every message in one order', async () => {
    const acct = await account();
    const base = [message('user', 'hello'), message('assistant', 'hi')];
    const a = await makeDevice(await acct.session(), { chats: [chatWith('c1', base)] });
    const b = await makeDevice(await acct.session(), { now: () => Date.now() + 90_000 });
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    expect(idsOf(chatOf(b, 'c1'))).toEqual(idsOf(chatOf(a, 'c1')));

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await service.pause();
    const fromA = [message('user', 'a question'), message('assistant', 'a answer')];
    const fromB = [message('user', 'b question'), message('assistant', 'b answer')];
    await a.workspace.commitChat({ ...chatOf(a, 'c1')!, messages: [...base, ...fromA] });
    await b.workspace.commitChat({ ...chatOf(b, 'c1')!, messages: [...base, ...fromB] });
    await vi.advanceTimersByTimeAsync(2_500);
    vi.useRealTimers();
    await service.resume();
    await vi.waitFor(() => {
      expect(a.workspace.remoteStatus('c1')?.status).toBe('synced');
      expect(b.workspace.remoteStatus('c1')?.status).toBe('synced');
    }, 10_000);

    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    const all = [...base, ...fromA, ...fromB].map((m) => m.id).sort();
    expect([...idsOf(chatOf(a, 'c1'))].sort()).toEqual(all);
    expect(idsOf(chatOf(a, 'c1'))).toEqual(idsOf(chatOf(b, 'c1')));
    expect(merges(a, b)).toHaveLength(1);
    expect(merges(a, b)[0].detail).toBe('Chat c1: kept both versions (+2 messages from another device)');
  }, 30_000);

  it('merges rather than overwrites when a full synchronisation pushes a chat the service holds a newer copy of', async () => {
    const acct = await account();
    const base = [message('user', 'start')];
    const ahead = await makeDevice(await acct.session(), { chats: [chatWith('c3', base)], now: () => Date.now() + 90_000 });
    await ahead.engine.runFirstSync(true);
    const other = await makeDevice(await acct.session());
    await other.engine.runFirstSync(true);

    // The device whose clock runs ahead edits while its push fails…
    await service.failNext({ path: '/rest/v1/chats', method: 'PATCH' });
    await ahead.workspace.commitChat({ ...chatOf(ahead, 'c3')!, messages: [...base, message('user', 'from ahead')] });
    await ahead.engine.flushPushes();
    // …and the other device's edit reaches the service first.
    await other.workspace.commitChat({ ...chatOf(other, 'c3')!, messages: [...base, message('user', 'from other')] });
    await other.engine.flushPushes();

    await ahead.engine.runFirstSync(true);
    await other.engine.runFirstSync(true);
    const texts = (d: Device) => chatOf(d, 'c3')!.messages.map((m) => m.content);
    expect([...texts(ahead)].sort()).toEqual(['from ahead', 'from other', 'start']);
    expect(texts(other)).toEqual(texts(ahead));
  }, 20_000);

  it('pushes a chat once, 2.5 s after the second of two quick edits', async () => {
    const acct = await account();
    const session = await acct.session();
    const a = await makeDevice(session, { chats: [chatWith('c2', [message('user', 'one')])] });
    await a.engine.runFirstSync(true);
    const writes: string[] = [];
    const original = globalThis.fetch;
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      const url = String(input instanceof Request ? input.url : input);
      if (url.includes('/rest/v1/chats') && init?.method && init.method !== 'GET') writes.push(init.method);
      return original(input, init);
    });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      await a.workspace.commitChat({ ...chatOf(a, 'c2')!, messages: [message('user', 'one'), message('user', 'two')] });
      await vi.advanceTimersByTimeAsync(2_000);
      await a.workspace.commitChat({ ...chatOf(a, 'c2')!, messages: [...chatOf(a, 'c2')!.messages, message('user', 'three')] });
      await vi.advanceTimersByTimeAsync(2_400);
      expect(writes).toEqual([]);
      await vi.advanceTimersByTimeAsync(100);
      vi.useRealTimers();
      await vi.waitFor(() => expect(a.workspace.remoteStatus('c2')?.status).toBe('synced'));
      expect(writes).toEqual(['PATCH']);
    } finally {
      vi.restoreAllMocks();
    }
  }, 20_000);

  it('never brings back a chat deleted on another device, even when the first tombstone read fails', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session(), { chats: [chatWith('gone', [message('user', 'x')]), chatWith('kept', [message('user', 'y')])] });
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session());
    await b.engine.runFirstSync(true);
    // B changes the chat; A deletes it meanwhile.
    await b.workspace.commitChat({ ...chatOf(b, 'gone')!, messages: [...chatOf(b, 'gone')!.messages, message('user', 'more')] });
    b.engine.cancelChatPushes();
    await a.engine.deleteChatRemote('gone');

    await service.failNext({ path: '/rest/v1/deleted_chats', method: 'GET' });
    await expect(b.engine.runFirstSync(true)).rejects.toThrow();
    const rows = await a.client.from('chats').select('id');
    expect(rows.data?.map((r) => r.id)).toEqual(['kept']);

    await b.engine.runFirstSync(true);
    expect(chatOf(b, 'gone')).toBeUndefined();
    expect(b.files.has('gone')).toBe(false);
    expect((await a.client.from('chats').select('id')).data?.map((r) => r.id)).toEqual(['kept']);
  }, 20_000);

  it('moves 1,500 chats to a new device through the row cap', async () => {
    const acct = await account();
    const chats = Array.from({ length: 1_500 }, (_, i) => chatWith(`bulk${i}`, [message('user', `n${i}`)], 1_000 + i));
    const a = await makeDevice(await acct.session(), { chats });
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session());
    await b.engine.runFirstSync(true);
    expect(b.workspace.chats()).toHaveLength(1_500);
    expect(b.workspace.chats()[0].id).toBe('bulk1499');
    expect(b.files.size).toBe(1_500);
  }, 120_000);

  it('starts no full synchronisation before the chats are read', async () => {
    const acct = await account();
    let read!: () => void;
    const a = await makeDevice(await acct.session(), { chats: [chatWith('early', [message('user', 'hi')])], ready: new Promise<void>((r) => (read = r)) });
    const run = a.engine.runFirstSync(true);
    // The service answers well before this: a run that had not waited would have pushed the chat by now.
    const other = await makeDevice(await acct.session());
    await other.engine.runFirstSync(true);
    expect((await a.client.from('chats').select('id')).data).toEqual([]);
    read();
    await run;
    expect((await a.client.from('chats').select('id')).data?.map((r) => r.id)).toEqual(['early']);
  });

  it('syncs chats that hold content but no messages, and counts them until they have reached the account', async () => {
    const acct = await account();
    const shelf = { ...chatWith('shelf', []), library: true as const, artifacts: [{ id: 'art1', name: 'Notes', content: '' }] };
    const attached = { ...chatWith('attached', []), quick: true as const, attachments: [{ artId: 'art1' }] };
    const a = await makeDevice(await acct.session(), { chats: [shelf, attached, chatWith('empty', [])], now: () => Date.now() });
    expect(a.engine.unsyncedChats().map((c) => c.id).sort()).toEqual(['attached', 'shelf']);
    await a.engine.runFirstSync(true);
    expect(a.engine.unsyncedChats()).toEqual([]);
    const rows = await a.client.from('chats').select('id');
    expect(rows.data?.map((r) => r.id).sort()).toEqual(['attached', 'shelf']);

    const b = await makeDevice(await acct.session());
    await b.engine.runFirstSync(true);
    expect(chatOf(b, 'shelf')?.artifacts).toEqual([{ id: 'art1', name: 'Notes', content: '' }]);
    expect(chatOf(b, 'attached')?.attachments).toEqual([{ artId: 'art1' }]);
  });

  it('an artifact a compile removed on one device stays removed on the other, though that device edited the chat meanwhile', async () => {
    const acct = await account();
    const artifacts = [
      { id: 'k1', name: 'Codex', content: 'canon', compiled: true },
      { id: 'k2', name: 'Old codex', content: 'older canon', compiled: true },
      { id: 'n', name: 'Notes', content: 'n' },
    ];
    const a = await makeDevice(await acct.session(), { chats: [{ ...chatWith('c', [message('user', 'hi')]), artifacts }] });
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session());
    await b.engine.runFirstSync(true);
    expect(chatOf(b, 'c')?.artifacts?.map((x) => x.id)).toEqual(['k1', 'k2', 'n']);

    await a.workspace.commitChat(withCompiledCodex(chatOf(a, 'c')!, 'new canon', Date.now(), () => 'unused'));
    await a.engine.flushPushes();
    await b.workspace.commitChat({ ...chatOf(b, 'c')!, messages: [...chatOf(b, 'c')!.messages, message('user', 'from b')] });
    await b.engine.flushPushes();
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    for (const d of [a, b]) {
      expect(chatOf(d, 'c')?.artifacts?.map((x) => x.id)).toEqual(['k1', 'n']);
      expect(chatOf(d, 'c')?.deletedArtifacts?.map((t) => t.id)).toEqual(['k2']);
    }
    expect(chatOf(a, 'c')?.messages.map((m) => m.content)).toEqual(['hi', 'from b']);
  }, 30_000);

  it('keeps every artifact edit of two devices that each changed the chat', async () => {
    const acct = await account();
    const artifacts = [{ id: 'n', name: 'Notes', content: 'base notes' }, { id: 'p', name: 'Plot', content: 'base plot' }];
    const a = await makeDevice(await acct.session(), { chats: [{ ...chatWith('c', [message('user', 'hi')]), artifacts }] });
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session(), { now: () => Date.now() + 90_000 });
    await b.engine.runFirstSync(true);

    const revise = (d: Device, id: string, content: string, at: number) => {
      const c = chatOf(d, 'c')!;
      return { ...c, artifacts: c.artifacts!.map((x) => (x.id === id ? reviseArtifact(x, { content }, 'edit', at) : x)) };
    };
    const t = Date.now();
    await a.workspace.commitChat(revise(a, 'p', 'plot from a', t));
    await a.workspace.commitChat(revise(a, 'n', 'notes from a', t + 1));
    await a.engine.flushPushes();
    // B's chat is newer, but it holds a stale Notes and a later Plot edit of its own.
    const onB = revise(b, 'p', 'plot from b', t + 5);
    await b.workspace.commitChat({ ...onB, messages: [...onB.messages, message('user', 'from b')] });
    await b.engine.flushPushes();
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);

    for (const d of [a, b]) {
      const [notes, plot] = chatOf(d, 'c')!.artifacts!;
      expect(notes.content).toBe('notes from a');
      expect(plot.content).toBe('plot from b');
      expect(plot.revisions?.map((r) => r.content)).toContain('plot from a');
    }
    expect(chatOf(a, 'c')?.messages.map((m) => m.content)).toEqual(['hi', 'from b']);
  }, 30_000);

  it('a rename, pin, move and a document switched off on one device survive the other device’s later edits', async () => {
    const acct = await account();
    const doc = { id: 'd', name: 'Plan', content: 'base plan', scope: 'always' as const };
    const a = await makeDevice(await acct.session(), { chats: [{ ...chatWith('c', [message('user', 'hi')]), artifacts: [doc] }] });
    a.workspace.setFolders([{ id: 'f1', name: 'One', updatedAt: 1 }, { id: 'f2', name: 'Two', updatedAt: 1 }]);
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session(), { now: () => Date.now() + 90_000 });
    await b.engine.runFirstSync(true);

    await a.workspace.commitRename('c', 'Renamed on A');
    await a.workspace.togglePinned('c');
    await a.workspace.moveChatToWorkspace('c', 'f2');
    await changeArtifact(a.workspace, 'c', 'd', (x) => withArtifactMode(x, 'off'));
    // B, its clock ahead, edits the document's text and adds a message after that.
    await changeArtifact(b.workspace, 'c', 'd', (x) => reviseArtifact(x, { content: 'plan from b' }, 'edit', Date.now() + 90_000));
    const onB = chatOf(b, 'c')!;
    await b.workspace.commitChat({ ...onB, messages: [...onB.messages, message('user', 'from b')] });
    await b.engine.flushPushes();
    await a.engine.flushPushes();
    await b.engine.runFirstSync(true);
    await a.engine.runFirstSync(true);

    for (const d of [a, b]) {
      const c = chatOf(d, 'c')!;
      expect(c).toMatchObject({ title: 'Renamed on A', pinned: true, folderId: 'f2' });
      expect(c.messages.map((m) => m.content)).toEqual(['hi', 'from b']);
      expect(c.artifacts?.[0]).toMatchObject({ content: 'plan from b', disabled: true });
    }
  }, 30_000);

  it('two devices that each made a Library chat before their first sync end with one shelf holding every document', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session());
    const b = await makeDevice(await acct.session());
    await addToShelf(a.workspace, { id: 'doc-a', name: 'From A', content: 'a' });
    await addToShelf(b.workspace, { id: 'doc-b', name: 'From B', content: 'b' });
    const reader = { ...chatWith('reader', [message('user', 'x')]), attachments: [{ artId: 'doc-a' }, { artId: 'doc-b' }] };
    await b.workspace.commitChat(reader);

    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    for (const d of [a, b]) {
      expect(d.workspace.chats().filter((c) => c.library)).toHaveLength(1);
      expect(libraryArtifacts(d.workspace.chats()).map((x) => x.id).sort()).toEqual(['doc-a', 'doc-b']);
      const { documents, missing } = chatDocuments(chatOf(d, 'reader')!, [], libraryArtifacts(d.workspace.chats()));
      expect([documents.map((x) => x.id).sort(), missing]).toEqual([['doc-a', 'doc-b'], []]);
    }
    const rows = await a.client.from('chats').select('id, data');
    expect(rows.data?.filter((r) => (r.data as Conversation).library)).toHaveLength(1);
  }, 30_000);

  it('reports a failure inside the chat step as changes still waiting', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session(), { chats: [chatWith('c', [message('user', 'x')])] });
    await service.failNext({ path: '/rest/v1/chats', method: 'GET' });
    await expect(a.engine.runFirstSync(true)).rejects.toThrow(new Error(SYNC_WAITING));
  });

  it('lets a user read none of another user’s rows', async () => {
    const owner = await account();
    const a = await makeDevice(await owner.session(), { chats: [chatWith('private', [message('user', 'secret')])] });
    await a.engine.runFirstSync(true);
    const other = await (await account()).session();
    for (const table of ['chats', 'user_settings', 'folders']) {
      const { data, error } = await other.client.from(table).select('*');
      expect(error).toBeNull();
      expect(data).toEqual([]);
    }
  });
});

describe('one merge rule for every kind', () => {
  const wsOf = (d: Device, id: string) => d.workspace.folders().find((f) => f.id === id);
  const editFolder = (d: Device, id: string, edit: (f: Folder) => Folder) => d.workspace.commitFolders(d.workspace.folders().map((f) => (f.id === id ? edit(f) : f)));
  const addMessage = async (d: Device, id: string) => {
    const c = chatOf(d, id)!;
    await d.workspace.commitChat({ ...c, messages: [...c.messages, message('user', 'later, elsewhere')] });
  };
  const inF = (): Conversation => ({ ...chatWith('c', [message('user', 'hi')]), folderId: 'f', artifacts: [{ id: 'd', name: 'Plan', content: 'base' }] });
  const share = (d: Device) => editFolder(d, 'f', (f) => shareToWorkspaceShelf(chatOf(d, 'c')!, f, 'd', Date.now())!);

  // Each: what device A changes; what device B, not synced since, changes later on the same record; what both must show.
  it.each<[string, (a: Device) => Promise<unknown>, (b: Device) => Promise<unknown>, (d: Device) => unknown, unknown]>([
    ['a bookmark survives a message added elsewhere', async (a) => {
      const c = chatOf(a, 'c')!;
      await a.workspace.commitChat({ ...c, messages: c.messages.map((m) => ({ ...m, bookmarked: true })) });
    }, (b) => addMessage(b, 'c'), (d) => chatOf(d, 'c')!.messages.map((m) => [m.content, !!m.bookmarked]), [['hi', true], ['later, elsewhere', false]]],
    ['a workspace rename survives an archive elsewhere', (a) => editFolder(a, 'f', (f) => ({ ...f, name: 'Renamed' })), (b) => editFolder(b, 'f', (f) => ({ ...f, archived: true })),
      (d) => [wsOf(d, 'f')?.name, wsOf(d, 'f')?.archived], ['Renamed', true]],
    ['a document shared again with new text keeps it when the workspace is folded elsewhere', async (a) => {
      await changeArtifact(a.workspace, 'c', 'd', (x) => reviseArtifact(x, { content: 'new text', updatedAt: Date.now() }, 'edit', Date.now()));
      await share(a);
    }, (b) => editFolder(b, 'f', (f) => ({ ...f, collapsed: true })), (d) => [wsOf(d, 'f')?.sharedArtifacts?.map((x) => x.content), wsOf(d, 'f')?.collapsed], [['new text'], true]],
    ['an artifact type survives a text edit elsewhere', (a) => a.workspace.commitChat(setArtifactKind(chatOf(a, 'c')!, 'd', 'location')),
      (b) => changeArtifact(b.workspace, 'c', 'd', (x) => reviseArtifact(x, { content: 'edited', updatedAt: Date.now() }, 'edit', Date.now())),
      (d) => [chatOf(d, 'c')!.artifacts![0].kind, chatOf(d, 'c')!.artifacts![0].content], ['location', 'edited']],
    ['a model test’s context rule survives its line-up changed elsewhere', (a) => a.workspace.patchConversation('c', { arena: { ...(chatOf(a, 'c')!.arena as object), contextMode: 'own' } }),
      (b) => b.workspace.patchConversation('c', { arena: { ...(chatOf(b, 'c')!.arena as object), models: ['x', 'y'] } }),
      (d) => [(chatOf(d, 'c')!.arena as { contextMode: string }).contextMode, (chatOf(d, 'c')!.arena as { models: string[] }).models], ['own', ['x', 'y']]],
    ['a knowledge document’s title survives a text edit elsewhere', (a) => patchKnowledgeDoc(a.workspace, 'k', { source: { title: 'Titled on A' } }),
      (b) => patchKnowledgeDoc(b.workspace, 'k', { document: 'text from B' }), (d) => [(d.workspace.knowledge()[0] as KnowledgeDoc).source.title, (d.workspace.knowledge()[0] as KnowledgeDoc).document], ['Titled on A', 'text from B']],
    ['a setting survives another setting changed elsewhere', (a) => a.workspace.updateSettings((s) => ({ ...s, displayName: 'A' })),
      (b) => b.workspace.updateSettings((s) => ({ ...s, temperature: 0.3 })), (d) => [d.workspace.settings().displayName, d.workspace.settings().temperature], ['A', 0.3]],
  ])('%s', async (_name, onA, onB, shown, expected) => {
    const acct = await account();
    const a = await makeDevice(await acct.session(), { chats: [{ ...inF(), arena: { models: ['m'], hosts: [], contextMode: 'winner', rounds: [] } }] });
    a.workspace.setFolders([{ id: 'f', name: 'F', updatedAt: 1 }]);
    await saveKnowledgeDoc(a.workspace, { id: 'k', source: { title: 'T' }, document: 'doc', skeleton: [], transcript: '', createdAt: 1 });
    await a.engine.runFirstSync(true);
    await share(a);
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session());
    await b.engine.runFirstSync(true);

    await onA(a);
    await a.engine.flushAll();
    await onB(b);
    await b.engine.flushAll();
    for (const d of [a, b, a]) await d.engine.runFirstSync(true);
    expect([shown(a), shown(b)]).toEqual([expected, expected]);
  }, 30_000);

  it('a workspace made on one device stays at the account when a device not synced since saves its own list', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session());
    const b = await makeDevice(await acct.session());
    a.workspace.setFolders([{ id: 'f-old', name: 'Old', updatedAt: 1 }]);
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);

    await a.workspace.commitFolders([...a.workspace.folders(), { id: 'f-a', name: 'Made on A' }]);
    await b.workspace.commitFolders(b.workspace.folders().map((f) => ({ ...f, name: 'Old, renamed on B' })));
    const row = await a.client.from('folders').select('data').single();
    expect((row.data?.data as Folder[]).map((f) => [f.id, f.name])).toEqual([['f-old', 'Old, renamed on B'], ['f-a', 'Made on A']]);
    expect(b.workspace.folders().map((f) => f.id)).toEqual(['f-old', 'f-a']);
  }, 20_000);

  it('a settings change the data folder refuses stays shown, reaches the disk once writable, and only then the account', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session());
    await a.engine.runFirstSync(true);
    let readOnly = true;
    a.fs.fail = (op, path) => (readOnly && (op === 'write' || op === 'rename') && path.includes('settings') ? 'read-only file system' : undefined);
    await expect(a.workspace.updateSettings((s) => ({ ...s, displayName: 'typed' }))).rejects.toThrow('read-only');
    expect(a.workspace.settings().displayName).toBe('typed');
    expect(a.store.getItem(`lumaro-settings-pending:${a.userId}`)).toBeNull();
    readOnly = false;
    const onDisk = () => JSON.parse(a.fs.files.get(`${DATA_DIR}/settings.json`) ?? '{}').displayName;
    await vi.waitFor(() => expect(onDisk()).toBe('typed'), 10_000);
    await a.engine.flushAll();
    const row = await a.client.from('user_settings').select('data').single();
    expect([a.workspace.settings().displayName, onDisk(), (row.data?.data as { displayName?: string }).displayName]).toEqual(['typed', 'typed', 'typed']);
  }, 20_000);

  it('a push never revives a chat deleted elsewhere when the tombstone cannot be read', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session(), { chats: [chatWith('doomed', [message('user', 'x')])] });
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session());
    await b.engine.runFirstSync(true);
    await a.workspace.deleteChat('doomed');
    // B starts again (knowing no version the account holds) and types into the chat before any synchronisation.
    const again = await makeDevice(await acct.session(), { chats: [chatOf(b, 'doomed')!] });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await service.failNext({ path: '/rest/v1/deleted_chats', method: 'GET' });
    await again.workspace.commitChat({ ...chatOf(again, 'doomed')!, messages: [...chatOf(again, 'doomed')!.messages, message('user', 'more')] });
    await vi.advanceTimersByTimeAsync(2_500);
    vi.useRealTimers();
    await vi.waitFor(() => expect(again.settled).toContain('isChatTombstoned'));
    await service.failNext({ path: '/rest/v1/deleted_chats', method: 'GET' });
    expect((await again.engine.flushAll()).chats.map((c) => c.id)).toEqual(['doomed']);
    // Not even tried: the account's own guard would refuse it, but no write may lean on that.
    expect(again.settled).not.toContain('pushChat');
    expect(again.workspace.remoteStatus('doomed')?.status).not.toBe('error');
    expect((await a.client.from('chats').select('id')).data).toEqual([]);
  }, 20_000);
});

describe('deletions', () => {
  it.each([
    ['a chat', '/rest/v1/deleted_chats', (d: Device) => d.workspace.deleteChat('doomed'), (d: Device) => d.workspace.chats().map((c) => c.id)],
    [
      'a knowledge document',
      '/rest/v1/deleted_knowledge_docs',
      async (d: Device) => {
        d.workspace.setKnowledge(d.workspace.knowledge().filter((k) => k.id !== 'doomed'));
        await d.workspace.saveKnowledge([...d.workspace.knowledge()]);
        await d.engine.deleteKnowledgeRemote('doomed');
      },
      (d: Device) => d.workspace.knowledge().map((k) => k.id),
    ],
    [
      'a folder',
      '/rest/v1/deleted_folders',
      async (d: Device) => {
        await d.workspace.commitFolders(d.workspace.folders().filter((f) => f.id !== 'doomed'));
      },
      (d: Device) => d.workspace.folders().map((f) => f.id),
    ],
  ] as const)('%s deleted while its tombstone cannot be written never comes back and is deleted everywhere later', async (_kind, stones, remove, ids) => {
    const acct = await account();
    const a = await makeDevice(await acct.session(), { chats: [chatWith('doomed', [message('user', 'x')]), chatWith('kept', [message('user', 'y')])] });
    a.workspace.setKnowledge([{ id: 'doomed', createdAt: 1 }, { id: 'kept', createdAt: 2 }]);
    a.workspace.setFolders([{ id: 'doomed', name: 'Doomed', updatedAt: 1 }, { id: 'kept', name: 'Kept', updatedAt: 1 }]);
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session());
    await b.engine.runFirstSync(true);
    expect(ids(b)).toContain('doomed');

    // Offline for the deletion and for the first retry.
    await service.failNext({ path: stones, method: 'POST', count: 2 });
    await remove(a);
    await expect(a.engine.runFirstSync(true)).rejects.toThrow(SYNC_WAITING);
    expect(ids(a)).not.toContain('doomed');

    await a.engine.runFirstSync(true);
    expect(ids(a)).not.toContain('doomed');
    await b.engine.runFirstSync(true);
    expect(ids(b)).not.toContain('doomed');
    expect(ids(b)).toContain('kept');
  }, 20_000);

  it.each([
    ['a chat, from its menu', (d: Device) => d.workspace.deleteChat('c-menu'), (d: Device) => d.workspace.chats().map((c) => c.id), 'c-menu'],
    ['a chat, through select', (d: Device) => d.workspace.deleteChatsAndWorkspaces(['c-bulk'], []), (d: Device) => d.workspace.chats().map((c) => c.id), 'c-bulk'],
    ['a model test', (d: Device) => d.workspace.deleteChat('test'), (d: Device) => d.workspace.chats().map((c) => c.id), 'test'],
    ['a workspace, from its menu', (d: Device) => d.workspace.deleteWorkspaceGroup('f-menu', () => true), (d: Device) => d.workspace.folders().map((f) => f.id), 'f-menu'],
    ['a workspace, through select', (d: Device) => d.workspace.deleteChatsAndWorkspaces([], ['f-bulk']), (d: Device) => d.workspace.folders().map((f) => f.id), 'f-bulk'],
    ['a knowledge document', (d: Device) => deleteKnowledgeDoc(d.workspace, 'k1'), (d: Device) => d.workspace.knowledge().map((k) => k.id), 'k1'],
    ['a chat’s artifact', (d: Device) => deleteChatArtifact(d.workspace, 'with-art', 'a1'), (d: Device) => artifactIds(chatOf(d, 'with-art')), 'a1'],
    ['a shelf document', (d: Device) => deleteChatArtifact(d.workspace, 'lib', 'doc1'), (d: Device) => artifactIds(chatOf(d, 'lib')), 'doc1'],
    [
      'a workspace shelf document',
      (d: Device) => d.workspace.commitFolders(d.workspace.folders().map((f) => (f.id === 'f-shelf' ? unshareArtifact(f, 's1', Date.now()) : f))),
      (d: Device) => (d.workspace.folders().find((f) => f.id === 'f-shelf')?.sharedArtifacts ?? []).map((a) => a.id),
      's1',
    ],
  ] as const)('%s deleted on one device stays deleted on both after each syncs', async (_path, remove, ids, doomed) => {
    const acct = await account();
    const art = (id: string) => ({ id, name: `Doc ${id}`, content: `text of ${id}` });
    const a = await makeDevice(await acct.session(), {
      chats: [
        chatWith('c-menu', [message('user', 'x')]),
        chatWith('c-bulk', [message('user', 'x')]),
        { ...chatWith('test', [message('user', 'x')]), arena: { models: [] } },
        { ...chatWith('with-art', [message('user', 'x')]), artifacts: [art('a1'), art('a2')] },
        { ...chatWith('lib', [message('user', 'x')]), library: true, artifacts: [art('doc1'), art('doc2')] },
      ],
    });
    a.workspace.setFolders([
      { id: 'f-menu', name: 'Menu', updatedAt: 1 },
      { id: 'f-bulk', name: 'Bulk', updatedAt: 1 },
      { id: 'f-shelf', name: 'Shelf', updatedAt: 1, sharedArtifacts: [art('s1'), art('s2')] },
    ]);
    a.workspace.setKnowledge([{ id: 'k1', createdAt: 1 }, { id: 'k2', createdAt: 2 }]);
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session());
    await b.engine.runFirstSync(true);
    expect(ids(b)).toContain(doomed);

    await remove(a);
    await a.engine.flushPushes();
    await b.engine.runFirstSync(true);
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    for (const d of [a, b]) {
      expect(ids(d)).not.toContain(doomed);
      expect(ids(d).length).toBeGreaterThan(0);
    }
  }, 20_000);

  it('the start-up load’s clean-up reaches the account: a legacy backend chat is deleted there too, a numbered chat kept', async () => {
    const acct = await account();
    const legacy = chatWith('legacy', [message('user', 'x')]);
    const a = await makeDevice(await acct.session(), { chats: [legacy, chatWith('plain', [message('user', 'y')])] });
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session(), { chats: [{ ...legacy, backendOf: 'old' }] });
    expect(b.workspace.chats()).toEqual([]);
    await vi.waitFor(async () => expect((await b.client.from('deleted_chats').select('id')).data).toEqual([{ id: 'legacy' }]));
    expect((await b.client.from('chats').select('id')).data).toEqual([{ id: 'plain' }]);
    await b.engine.runFirstSync(true);
    // Numbered on the first device, in creation order (ties by id).
    expect(b.workspace.chats().map((c) => [c.id, c.seq])).toEqual([['plain', 2]]);
  });

  it('a chat deleted here while the run fetches it is not recreated', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session(), { chats: [chatWith('mid', [message('user', 'x')])] });
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session());
    await b.engine.runFirstSync(true);
    await b.workspace.commitChat({ ...chatOf(b, 'mid')!, messages: [...chatOf(b, 'mid')!.messages, message('user', 'more')] });
    await b.engine.flushPushes();

    const fetching = a.hold('fetchChat');
    const run = a.engine.runFirstSync(true);
    await fetching.reached;
    await a.workspace.deleteChat('mid');
    fetching.release();
    await run;
    expect(chatOf(a, 'mid')).toBeUndefined();
    expect(a.files.has('mid')).toBe(false);
  }, 20_000);
});

describe('folders and knowledge', () => {
  it('joins same-named folders under the account’s id, moves their chats there, and keeps deleted folders out', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session());
    a.workspace.setFolders([{ id: 'remote-work', name: 'work', updatedAt: 1 }, { id: 'old', name: 'Old', updatedAt: 1 }]);
    await a.engine.runFirstSync(true);
    await a.engine.tombstoneFolder('old');

    const b = await makeDevice(await acct.session(), { chats: [chatWith('in-work', [message('user', 'w')], 5)] });
    b.workspace.setChats([{ ...b.workspace.chats()[0], folderId: 'local-work' }]);
    b.workspace.setFolders([{ id: 'local-work', name: 'Work', updatedAt: 9 }, { id: 'old', name: 'Old', updatedAt: 9 }]);
    await b.engine.runFirstSync(true);
    expect(b.workspace.folders().map((f) => [f.id, f.name])).toEqual([['remote-work', 'Work']]);
    expect(chatOf(b, 'in-work')?.folderId).toBe('remote-work');

    await a.engine.runFirstSync(true);
    expect(a.workspace.folders().map((f) => f.id)).toEqual(['remote-work']);
    expect(chatOf(a, 'in-work')?.folderId).toBe('remote-work');
  }, 20_000);

  it('a document shared to the workspace again after it was taken off stays shared on both devices', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session(), {
      chats: [{ ...chatWith('in-f', [message('user', 'x')]), folderId: 'f', artifacts: [{ id: 's1', name: 'Plan', content: 'the plan' }] }],
    });
    a.workspace.setFolders([{ id: 'f', name: 'F', updatedAt: 1 }]);
    const shelf = (d: Device) => (d.workspace.folders().find((f) => f.id === 'f')?.sharedArtifacts ?? []).map((x) => x.id);
    const change = (d: Device, edit: (f: Folder) => Folder) => d.workspace.commitFolders(d.workspace.folders().map((f) => (f.id === 'f' ? edit(f) : f)));
    const share = (f: Folder) => shareToWorkspaceShelf(chatOf(a, 'in-f')!, f, 's1', Date.now())!;

    await change(a, share);
    await change(a, (f) => unshareArtifact(f, 's1', Date.now()));
    await a.engine.runFirstSync(true);
    const b = await makeDevice(await acct.session());
    await b.engine.runFirstSync(true);
    expect(shelf(b)).toEqual([]);

    await change(a, share);
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    await a.engine.runFirstSync(true);
    expect(shelf(a)).toEqual(['s1']);
    expect(shelf(b)).toEqual(['s1']);
  }, 20_000);

  it('brings both devices’ documents together, renumbers a number both gave out, and drops deleted ones', async () => {
    const acct = await account();
    const doc = (id: string, createdAt: number, number: number) => ({ id, createdAt, updatedAt: createdAt, number });
    const a = await makeDevice(await acct.session());
    a.workspace.setKnowledge([doc('ka', 10, 3), doc('kgone', 5, 1)]);
    await a.engine.runFirstSync(true);
    await a.engine.deleteKnowledgeRemote('kgone');

    const b = await makeDevice(await acct.session());
    b.workspace.setKnowledge([doc('kb', 20, 3), doc('kgone', 5, 1)]);
    await b.engine.runFirstSync(true);
    expect(b.workspace.knowledge().map((d) => [d.id, d.number])).toEqual([['kb', 4], ['ka', 3]]);

    await a.engine.runFirstSync(true);
    expect(a.workspace.knowledge().map((d) => [d.id, d.number])).toEqual([['kb', 4], ['ka', 3]]);
  }, 20_000);
});

describe('settings', () => {
  const keyed = { apiKey: 'sk-venice-secret', savedProviderKeys: [{ id: 'k1', provider: 'apiKey' as const, name: 'Primary key', key: 'sk-venice-secret', archived: [{ id: 'old', key: 'sk-old-secret', savedAt: 1 }] }] };

  it('seals provider keys for the service; a device with the vault key reads them, one without keeps them locked and intact', async () => {
    const acct = await account();
    const { key } = await createVault(acct.password);
    const a = await makeDevice(await acct.session(), { settings: keyed, vault: key });
    await a.engine.runFirstSync(true);
    const row = await a.client.from('user_settings').select('data').single();
    const stored = JSON.stringify(row.data);
    expect(stored).not.toContain('sk-venice-secret');
    expect(stored).not.toContain('sk-old-secret');

    const locked = await makeDevice(await acct.session());
    await locked.engine.runFirstSync(true);
    expect(locked.workspace.settings().apiKey).toBe('');
    await locked.workspace.updateSettings((s) => ({ ...s, displayName: 'From the locked device' }));
    locked.engine.markSettingsPending();
    await locked.engine.runFirstSync(true);

    const reader = await makeDevice(await acct.session(), { vault: key });
    await reader.engine.runFirstSync(true);
    expect(reader.workspace.settings()).toMatchObject({ apiKey: 'sk-venice-secret', displayName: 'From the locked device' });
    expect(reader.workspace.settings().savedProviderKeys?.[0]).toMatchObject({ key: 'sk-venice-secret', archived: [{ key: 'sk-old-secret' }] });
    expect(sealerOf(key)).toBeTruthy();
  }, 20_000);

  it('settings taken from the account are not marked pending, so later changes elsewhere still arrive', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session());
    await a.workspace.updateSettings((s) => ({ ...s, displayName: 'A' }));
    a.engine.markSettingsPending();
    await a.engine.runFirstSync(true);

    const b = await makeDevice(await acct.session());
    await b.engine.runFirstSync(true);
    expect(b.host.settings()).toMatchObject({ displayName: 'A', lastSyncUserId: b.userId });
    expect(b.store.getItem(`lumaro-settings-pending:${b.userId}`)).toBeNull();

    await a.workspace.updateSettings((s) => ({ ...s, displayName: 'A again' }));
    a.engine.markSettingsPending();
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    expect(b.host.settings().displayName).toBe('A again');
  }, 20_000);

  it('a change made while the download is in flight wins over the downloaded record and is pushed', async () => {
    const acct = await account();
    const other = await makeDevice(await acct.session());
    await other.workspace.updateSettings((s) => ({ ...s, displayName: 'from the account' }));
    await other.engine.runFirstSync(true);
    const d = await makeDevice(await acct.session());
    await d.engine.runFirstSync(true);
    await other.workspace.updateSettings((s) => ({ ...s, displayName: 'from the account, again' }));
    await other.engine.runFirstSync(true);

    const download = d.hold('fetchSettingsData');
    const run = d.engine.runFirstSync(true);
    await download.reached;
    await d.workspace.updateSettings((s) => ({ ...s, displayName: 'typed here' }));
    download.release();
    await run;
    expect(d.workspace.settings().displayName).toBe('typed here');
    const row = await d.client.from('user_settings').select('data').single();
    expect((row.data?.data as { displayName?: string }).displayName).toBe('typed here');
  }, 20_000);

  it('pushes a change made while the push failed instead of taking the account’s copy', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session());
    const b = await makeDevice(await acct.session());
    await a.engine.runFirstSync(true);
    await b.workspace.updateSettings((s) => ({ ...s, displayName: 'B' }));
    await b.engine.runFirstSync(true);

    const warn = vi.spyOn(console, 'warn');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await service.failNext({ path: '/rest/v1/user_settings', method: 'POST' });
    await a.workspace.updateSettings((s) => ({ ...s, displayName: 'A offline' }));
    await vi.advanceTimersByTimeAsync(1_500);
    vi.useRealTimers();
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('sync push settings', expect.stringContaining('sync push settings failed')));
    warn.mockRestore();
    expect(a.store.getItem(`lumaro-settings-pending:${a.userId}`)).not.toBeNull();

    await a.engine.runFirstSync(true);
    expect(a.workspace.settings().displayName).toBe('A offline');
    expect(a.store.getItem(`lumaro-settings-pending:${a.userId}`)).toBeNull();
    await b.engine.runFirstSync(true);
    expect(b.workspace.settings().displayName).toBe('A offline');
  }, 20_000);
});

describe('account change', () => {
  it('keeps chats that never reached the previous account aside, then clears the device for the new one', async () => {
    const acct = await account();
    const unsynced = chatWith('theirs', [message('user', 'not pushed')]);
    const d = await makeDevice(await acct.session(), {
      settings: { lastSyncUserId: 'previous-user', apiKey: 'sk-previous' },
      chats: [unsynced, chatWith('empty', [])],
    });
    await d.engine.runFirstSync(true);
    expect(d.backups.map((list) => list.map((c) => c.id))).toEqual([[unsynced.id]]);
    expect(d.workspace.notices()).toEqual(['1 chat of the previous account had not reached it yet; it was kept in the backup.']);
    expect(d.workspace.chats()).toEqual([]);
    expect(d.files.size).toBe(0);
    expect(d.workspace.settings()).toMatchObject({ lastSyncUserId: d.userId, apiKey: '' });
    expect((await d.client.from('chats').select('id')).data).toEqual([]);
  });

  it('a profile switch keeps the workspaces and knowledge documents the previous account never received, and none of them reach the next account', async () => {
    const first = await account();
    const second = await account();
    const d = await makeDevice(await first.session());
    d.workspace.setFolders([{ id: 'f-sent', name: 'Sent', updatedAt: 1 }]);
    d.workspace.setKnowledge([{ id: 'k-sent', createdAt: 1 }]);
    await d.engine.runFirstSync(true);

    await service.failNext({ path: '/rest/v1/folders', method: 'PATCH', count: 2 });
    await d.workspace.commitFolders([...d.workspace.folders(), { id: 'f-new', name: 'New' }]);
    d.workspace.setKnowledge([{ id: 'k-new', createdAt: 5 }, ...d.workspace.knowledge()]);
    await service.failNext({ path: '/rest/v1/knowledge_docs', method: 'POST' });
    expect((await d.engine.flushAll()).other).toEqual(['folders', 'knowledge documents']);

    const { signedIn } = await d.signInAs(second.email, second.password);
    await signedIn;
    expect(d.keptBeside.map((k) => [k.folders?.map((f) => f.id), k.knowledge?.map((x) => x.id)])).toEqual([[['f-sent', 'f-new'], ['k-new', 'k-sent']]]);
    expect(d.workspace.notices()).toEqual(['The workspaces and 1 knowledge document of the previous account had not reached it yet; they were kept in the backup.']);
    expect([d.workspace.folders(), d.workspace.knowledge()]).toEqual([[], []]);
    expect((await d.client.from('knowledge_docs').select('id')).data).toEqual([]);
    expect((await d.client.from('folders').select('data')).data).toEqual([{ data: [] }]);
  }, 20_000);

  it('an account change with everything sent keeps nothing aside and brings none of the previous account’s knowledge along', async () => {
    const first = await account();
    const second = await account();
    const d = await makeDevice(await first.session());
    d.workspace.setFolders([{ id: 'f1', name: 'One', updatedAt: 1 }]);
    d.workspace.setKnowledge([{ id: 'k1', createdAt: 1 }]);
    await d.engine.runFirstSync(true);
    const { signedIn } = await d.signInAs(second.email, second.password);
    await signedIn;
    expect([d.keptBeside, d.workspace.notices()]).toEqual([[], []]);
    expect(d.workspace.knowledge()).toEqual([]);
    expect((await d.client.from('knowledge_docs').select('id')).data).toEqual([]);
  }, 20_000);

  it('a sign-in as another user during a running synchronisation neither joins it nor takes the first user’s chats', async () => {
    const first = await account();
    const second = await account();
    const d = await makeDevice(await first.session(), { chats: [chatWith('firsts', [message('user', 'mine')])] });
    const folders = d.hold('fetchFolders');
    const firstRun = d.engine.signedIn(d.userId);
    await folders.reached;
    const { signedIn } = await d.signInAs(second.email, second.password);
    folders.release();
    await firstRun;
    await signedIn;

    expect((await d.client.from('chats').select('id')).data).toEqual([]);
    expect(d.backups.flat().map((c) => c.id)).toEqual(['firsts']);
    await d.engine.runFirstSync(true);
    expect((await d.client.from('chats').select('id')).data).toEqual([]);
    expect(d.workspace.settings().lastSyncUserId).toBe(d.userId);
  }, 20_000);

  it('before leaving, sends pending settings, folders and knowledge too, and names what still could not be sent', async () => {
    const acct = await account();
    const a = await makeDevice(await acct.session());
    await a.engine.runFirstSync(true);
    await a.workspace.updateSettings((s) => ({ ...s, displayName: 'leaving' }));
    await service.failNext({ path: '/rest/v1/folders', method: 'PATCH' });
    await a.workspace.commitFolders([{ id: 'f-new', name: 'New' }]);
    a.workspace.setKnowledge([{ id: 'k-new', createdAt: 5 }]);
    await service.failNext({ path: '/rest/v1/knowledge_docs', method: 'POST' });

    expect(await a.engine.flushAll()).toEqual({ chats: [], other: ['knowledge documents'] });
    const settings = await a.client.from('user_settings').select('data').single();
    expect((settings.data?.data as { displayName?: string }).displayName).toBe('leaving');
    const folders = await a.client.from('folders').select('data').single();
    expect((folders.data?.data as { id: string }[]).map((f) => f.id)).toEqual(['f-new']);

    expect(await a.engine.flushAll()).toEqual({ chats: [], other: [] });
    expect((await a.client.from('knowledge_docs').select('id')).data).toEqual([{ id: 'k-new' }]);
  });

  it('removes nothing when the backup cannot be written', async () => {
    const acct = await account();
    const d = await makeDevice(await acct.session(), { settings: { lastSyncUserId: 'previous-user' }, chats: [chatWith('theirs', [message('user', 'x')])] });
    d.workspace.planBackup = () => ({ location: 'nowhere', write: async () => Promise.reject(new Error('disk full')) });
    await expect(d.engine.runFirstSync(true)).rejects.toThrow('disk full');
    expect(d.files.has('theirs')).toBe(true);
    expect(SYNC_WAITING).toBe('Some changes are still waiting to sync.');
  });
});
