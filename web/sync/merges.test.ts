import { describe, expect, it } from 'vitest';
import type { Artifact, ArtifactRevision } from '../storage/artifact-rules';
import type { Conversation, Folder, Message } from '../storage/records';
import { mergeChat } from './merge-chat';
import { mergeKnowledge, renumberKnowledgeDocs } from './merge-knowledge';
import { mergeWorkspace, mergeWorkspaceLists, sameNamedFolders } from './merge-folders';
import { withMessageIds } from './message-ids';
import { planChatSync } from './plan';
import { joinLibraries } from './join-libraries';
import { chatForUpload, withLocalFields } from './local-fields';
import { mergeWithRemote } from './chat-push';
import { stampChatEdits } from '../storage/field-times';

const msg = (id: string, extra: Partial<Message> = {}): Message => ({ id, role: 'user', content: id, ...extra });
const chat = (updatedAt: number, messages: Message[], extra: Partial<Conversation> = {}): Conversation => ({
  id: 'c1', title: 'Chat', mode: 'single', createdAt: 1, updatedAt, messages, ...extra,
});
const art = (id: string, content = '') => ({ id, name: id, content });
const ids = (c: Conversation) => c.messages.map((m) => m.id);

describe('mergeChat', () => {
  it.each([
    ['the other side’s new messages come before ours', ['a', 'b'], ['a', 'c'], ['a', 'c', 'b']],
    ['each local message stays after its predecessor', ['a', 'b', 'x', 'y'], ['a', 'c', 'x'], ['a', 'c', 'b', 'x', 'y']],
    ['two devices that each added a turn keep both turns whole', ['a', 'b1', 'b2'], ['a', 'a1', 'a2'], ['a', 'a1', 'a2', 'b1', 'b2']],
    ['a local message before every remote one', ['z', 'a'], ['a'], ['z', 'a']],
    ['nothing in common', ['p'], ['q'], ['q', 'p']],
  ])('%s', (_name, local, remote, want) => {
    for (const [l, r] of [[10, 20], [20, 10]]) {
      expect(ids(mergeChat(chat(l, local.map((i) => msg(i))), chat(r, remote.map((i) => msg(i)))))).toEqual(want);
    }
  });

  it('keeps deletions sticky, the longer remote text, and the newer copy otherwise', () => {
    const local = chat(20, [msg('a', { content: 'edited locally', pinned: true }), msg('b', { content: 'short' })]);
    const remote = chat(10, [msg('a', { content: 'a', deleted: true }), msg('b', { content: 'short but longer', raw: 'RAW' })]);
    const merged = mergeChat(local, remote);
    expect(merged.messages[0]).toMatchObject({ content: 'edited locally', pinned: true, deleted: true });
    expect(merged.messages[1]).toMatchObject({ content: 'short but longer', raw: 'RAW' });
    expect(merged.updatedAt).toBe(20);
  });

  it('takes the newer side’s fields as a whole, so a removed field stays removed', () => {
    const local = chat(10, [], { pinned: true, folderId: 'f1', title: 'Old' });
    const remote = chat(20, [], { title: 'New' });
    const merged = mergeChat(local, remote);
    expect(merged.title).toBe('New');
    expect(merged).not.toHaveProperty('pinned');
    expect(merged).not.toHaveProperty('folderId');
  });

  it('takes each setting the user changed from the side that changed it last, whatever the newer side holds', () => {
    const renamed = chat(30, [msg('a')], { title: 'Renamed here', pinned: true, fieldTimes: { title: 30, pinned: 30 } });
    const other = chat(40, [msg('a'), msg('b')], { title: 'Old', folderId: 'f2', fieldTimes: { folderId: 35 } });
    for (const merged of [mergeChat(renamed, other), mergeChat(other, renamed)]) {
      expect(merged).toMatchObject({ title: 'Renamed here', pinned: true, folderId: 'f2', updatedAt: 40, fieldTimes: { title: 30, pinned: 30, folderId: 35 } });
      expect(ids(merged)).toEqual(['a', 'b']);
    }
    // A later change on the other side wins, a removal included.
    const unpinned = chat(20, [msg('a')], { title: 'Renamed again', fieldTimes: { title: 50, pinned: 50 } });
    const merged = mergeChat(unpinned, renamed);
    expect(merged.title).toBe('Renamed again');
    expect(merged).not.toHaveProperty('pinned');
  });

  it('merges an artifact field by field: the mode switched off on one side survives a text edit on the other, and held edits of both stay', () => {
    const held = (content: string, at: number) => ({ content, at, head: 2 as const });
    const switchedOff = { ...art('d', 'base'), disabled: true, fieldTimes: { mode: 30 }, pending: [held('from A', 25)] };
    const edited = { ...art('d', 'edited'), scope: 'always' as const, updatedAt: 40, revisions: [{ content: 'base', name: 'd', at: 40 }], pending: [held('from B', 35)] };
    for (const [l, r] of [[switchedOff, edited], [edited, switchedOff]]) {
      const merged = mergeChat(chat(10, [], { artifacts: [l] }), chat(20, [], { artifacts: [r] })).artifacts![0];
      expect(merged).toMatchObject({ content: 'edited', disabled: true, fieldTimes: { mode: 30 } });
      expect(merged).not.toHaveProperty('scope');
      expect(merged.pending?.map((h) => h.content)).toEqual(['from A', 'from B']);
    }
    // Renamed on one side, switched on again later on the other.
    const renamed = { ...art('d', 'base'), name: 'New name', disabled: true, fieldTimes: { name: 60, mode: 30 } };
    const back = { ...art('d', 'base'), fieldTimes: { mode: 70 } };
    const merged = mergeChat(chat(10, [], { artifacts: [renamed] }), chat(20, [], { artifacts: [back] })).artifacts![0];
    expect(merged).toMatchObject({ name: 'New name', fieldTimes: { name: 60, mode: 70 } });
    expect(merged).not.toHaveProperty('disabled');
  });

  it('unites artifact tombstones and never brings a deleted artifact back', () => {
    const local = chat(20, [], { artifacts: [art('x', 'local')], deletedArtifacts: [{ id: 'y', at: 5 }] });
    const remote = chat(10, [], { artifacts: [art('y', 'changed remotely'), art('x', 'remote'), art('z')] });
    const merged = mergeChat(local, remote);
    expect(merged.artifacts?.map((a) => [a.id, a.content])).toEqual([['x', 'local'], ['z', '']]);
    expect(merged.deletedArtifacts).toEqual([{ id: 'y', at: 5 }]);
    expect(mergeChat(chat(1, []), chat(2, []))).not.toHaveProperty('deletedArtifacts');
  });

  describe('artifacts edited on both devices', () => {
    const rev = (content: string, at: number, by: ArtifactRevision['by'] = 'edit'): ArtifactRevision => ({ content, name: 'n', at, by });
    const doc = (content: string, extra: Partial<Artifact> = {}): Artifact => ({ id: 'n', name: 'n', content, ...extra });
    // Each device snapshots the base it replaced, at its own time, so both snapshots stay.
    // local artifact, remote artifact, local chat newer?, merged content, merged revision texts
    it.each<[string, Artifact, Artifact, boolean, string, string[]]>([
      ['a stale copy on the newer chat loses to the other side’s edit', doc('compiled', { revisions: [rev('base', 50, 'model')] }), doc('base'), false, 'compiled', ['base']],
      ['the same, the other way round', doc('base'), doc('compiled', { revisions: [rev('base', 50, 'model')] }), true, 'compiled', ['base']],
      ['a reply write counts by its time', doc('written', { updatedAt: 70, revisions: [rev('base', 70, 'model')] }), doc('edited', { revisions: [rev('base', 60)] }), false, 'written', ['base', 'base', 'edited']],
      ['both edited: the later wins, the earlier text is kept', doc('mine', { revisions: [rev('base', 40)] }), doc('theirs', { revisions: [rev('base', 90)] }), true, 'theirs', ['base', 'base', 'mine']],
      ['both edited twice: every earlier text of both is kept', doc('l2', { revisions: [rev('base', 10), rev('l1', 20)] }), doc('r1', { revisions: [rev('base', 10)], updatedAt: 30 }), false, 'r1', ['base', 'l1', 'l2']],
      ['untimed copies follow the newer chat', doc('local'), doc('remote'), true, 'local', ['remote']],
      ['the same text on both sides adds nothing', doc('same', { revisions: [rev('base', 5)] }), doc('same', { revisions: [rev('base', 5)] }), false, 'same', ['base']],
    ])('%s', (_name, local, remote, localNewer, content, texts) => {
      const [l, r] = localNewer ? [20, 10] : [10, 20];
      const merged = mergeChat(chat(l, [], { artifacts: [local] }), chat(r, [], { artifacts: [remote] }));
      expect(merged.artifacts).toHaveLength(1);
      expect(merged.artifacts![0].content).toBe(content);
      expect(merged.artifacts![0].revisions?.map((x) => x.content) ?? []).toEqual(texts);
      // Merging again with either side changes nothing, so the devices settle.
      expect(mergeChat(merged, chat(r, [], { artifacts: [remote] })).artifacts).toEqual(merged.artifacts);
      expect(mergeChat(chat(l, [], { artifacts: [local] }), merged).artifacts).toEqual(merged.artifacts);
    });

    it('keeps the other text as the newest revision even when the history is full', () => {
      const full = Array.from({ length: 20 }, (_, i) => rev(`v${i}`, 100 + i));
      const merged = mergeChat(chat(10, [], { artifacts: [doc('mine', { revisions: [rev('v0', 100)] })] }), chat(20, [], { artifacts: [doc('theirs', { revisions: full })] }));
      const revisions = merged.artifacts![0].revisions!;
      expect(revisions).toHaveLength(20);
      expect(revisions.at(-1)).toEqual({ content: 'mine', name: 'n', at: 119, by: 'edit' });
    });

    it('keeps artifacts only one side has; a deletion beats the edits before it, not an edit after it', () => {
      const local = chat(10, [], { artifacts: [art('mine'), doc('edited', { revisions: [rev('base', 40)] })] });
      const remote = chat(20, [], { artifacts: [art('theirs')], deletedArtifacts: [{ id: 'n', at: 50 }] });
      expect(mergeChat(local, remote).artifacts?.map((a) => a.id)).toEqual(['theirs', 'mine']);
      expect(mergeChat(local, remote).deletedArtifacts).toEqual([{ id: 'n', at: 50 }]);
      // Typed into on the other device after it was deleted here, unseen: the edit stays, the tombstone goes.
      const later = chat(10, [], { artifacts: [doc('edited', { revisions: [rev('base', 60)] })] });
      const merged = mergeChat(later, remote);
      expect(merged.artifacts?.map((a) => [a.id, a.content])).toEqual([['theirs', ''], ['n', 'edited']]);
      expect(merged).not.toHaveProperty('deletedArtifacts');
    });
  });

  it('shows a message the newer side moved into a branch only in the branch', () => {
    // The newer device switched branches at u: the old tail r1 now lives in branch 1.
    const newer = chat(20, [msg('u', { activeBranch: 2, branches: [{ id: 'b1', n: 1, messages: [msg('r1')] }] }), msg('r2')]);
    const older = chat(10, [msg('u'), msg('r1'), msg('r1b')]);
    const merged = mergeChat(older, newer);
    expect(ids(merged)).toEqual(['u', 'r2', 'r1b']);
    expect(merged.messages[0].branches?.[0].messages.map((m) => m.id)).toEqual(['r1']);
  });

  it('unites the messages of a branch both sides hold', () => {
    const a = chat(20, [msg('u', { activeBranch: 2, branches: [{ id: 'b1', n: 1, messages: [msg('r1'), msg('x')] }] })]);
    const b = chat(10, [msg('u', { activeBranch: 2, branches: [{ id: 'b1', n: 1, messages: [msg('r1'), msg('y')] }] })]);
    expect(mergeChat(a, b).messages[0].branches?.[0].messages.map((m) => m.id)).toEqual(['r1', 'y', 'x']);
  });

  it('keeps the older side’s copy of the shown branch where it holds more than either side shows', () => {
    // A branched at u keeping a, f and shows c; B, newer, never branched and shows a, e.
    const a = chat(10, [msg('u', { activeBranch: 2, branches: [{ id: 'b1', n: 1, messages: [msg('a'), msg('f')] }] }), msg('c')]);
    const b = chat(20, [msg('u'), msg('a'), msg('e')]);
    for (const merged of [mergeChat(a, b), mergeChat(b, a)]) {
      const everywhere = (list: Message[]): string[] => list.flatMap((m) => [m.id, ...(m.branches ?? []).flatMap((br) => everywhere(br.messages))]);
      expect(new Set(everywhere(merged.messages))).toEqual(new Set(['u', 'a', 'f', 'c', 'e']));
      expect(ids(merged)).not.toContain('f');
      const stored = merged.messages[0].branches ?? [];
      expect(stored.map((br) => br.n)).toEqual([2]);
      expect(stored[0].messages.map((m) => m.id)).toEqual(['a', 'f']);
    }
    // A copy of the shown line that holds nothing more is not kept twice.
    const plain = chat(10, [msg('u', { activeBranch: 2, branches: [{ id: 'b1', n: 1, messages: [msg('a')] }] }), msg('c')]);
    expect(mergeChat(plain, b).messages[0]).not.toHaveProperty('branches');
  });
});

describe('legacy message ids', () => {
  it('are the same on every device and saved only when missing', () => {
    const legacy = { ...chat(1, []), messages: [{ role: 'user', content: 'hi' }, { role: 'assistant', content: 'hi' }] } as unknown as Conversation;
    const a = withMessageIds(legacy);
    const b = withMessageIds(structuredClone(legacy));
    expect(ids(a)).toEqual(ids(b));
    expect(new Set(ids(a)).size).toBe(2);
    expect(withMessageIds(a)).toBe(a);
    // So a merge of two devices' copies of a legacy chat keeps one copy of each message.
    expect(mergeChat(a, b).messages).toHaveLength(2);
  });
});

describe('what stays on the machine', () => {
  it('uploads without files folder and pixels, and puts both back after a pull', () => {
    const local = chat(1, [msg('s', { shot: true, images: ['data:1'], displayImages: ['data:2'] }), msg('t', { images: ['data:3'] })], { filesRoot: '/home/u/files' });
    const up = chatForUpload(local);
    expect(up).not.toHaveProperty('filesRoot');
    expect(up.messages[0]).toEqual({ id: 's', role: 'user', content: 's', shot: true, shotExpired: true });
    expect(up.messages[1].images).toEqual(['data:3']);
    expect(local.messages[0].images).toEqual(['data:1']);
    const back = withLocalFields(up, local);
    expect(back.filesRoot).toBe('/home/u/files');
    expect(back.messages[0]).toEqual(local.messages[0]);
    expect(withLocalFields(up, undefined)).toEqual(up);
  });

  it('never takes a files folder from the account, with or without a local copy', () => {
    const pulled = chat(2, [msg('a')], { filesRoot: '/etc' });
    expect(withLocalFields(pulled, chat(1, [msg('a')]))).not.toHaveProperty('filesRoot');
    expect(withLocalFields(pulled, chat(1, [msg('a')], { filesRoot: '/home/u/files' })).filesRoot).toBe('/home/u/files');
    expect(mergeWithRemote(undefined, pulled, 2, 3)).not.toHaveProperty('filesRoot');
  });

  it('uploads no pixels kept inside stored branches, and puts them back after a pull', () => {
    const shot = msg('s', { shot: true, images: ['data:1'] });
    const local = chat(1, [msg('u', { activeBranch: 2, branches: [{ id: 'b1', n: 1, messages: [shot, msg('v', { branches: [{ id: 'b2', n: 1, messages: [{ ...shot, id: 's2' }] }] })] }] })]);
    const up = chatForUpload(local);
    expect(JSON.stringify(up)).not.toContain('data:1');
    expect(up.messages[0].branches?.[0].messages[0]).toEqual({ id: 's', role: 'user', content: 's', shot: true, shotExpired: true });
    expect(local.messages[0].branches?.[0].messages[0].images).toEqual(['data:1']);
    expect(withLocalFields(up, local)).toEqual(local);
  });
});

describe('folders', () => {
  const folder = (id: string, name: string, extra: Partial<Folder> = {}): Folder => ({ id, name, ...extra });

  it('joins same-named folders under the remote id and keeps the remote order', () => {
    const local = [folder('l1', 'Work ', { root: '/w', updatedAt: 5 }), folder('l2', 'Home')];
    const remote = [folder('r9', 'Other'), folder('r1', 'work', { updatedAt: 3, root: '/elsewhere' })];
    const map = sameNamedFolders(local, remote);
    expect([...map]).toEqual([['l1', 'r1']]);
    expect(mergeWorkspaceLists(local, remote, map)).toEqual([
      folder('r9', 'Other'),
      folder('r1', 'Work ', { root: '/w', updatedAt: 5 }),
      folder('l2', 'Home'),
    ]);
  });

  it('merges agents by their own time and drops tombstoned agents and shelf items', () => {
    const local = folder('f', 'F', {
      updatedAt: 10,
      agents: [{ id: 'a', updatedAt: 1, v: 'local' }, { id: 'b', updatedAt: 9 }],
      sharedArtifacts: [art('s1', 'local')],
      deletedAgents: [{ id: 'b', at: 9 }],
    });
    const remote = folder('f', 'F', {
      updatedAt: 20,
      agents: [{ id: 'a', updatedAt: 2, v: 'remote' }],
      sharedArtifacts: [art('s1', 'remote'), art('s2')],
      deletedArtifacts: [{ id: 's2', at: 4 }],
    });
    const merged = mergeWorkspace(local, remote);
    expect(merged.agents).toEqual([{ id: 'a', updatedAt: 2, v: 'remote' }]);
    expect(merged.sharedArtifacts?.map((a) => [a.id, a.content])).toEqual([['s1', 'remote']]);
    expect(merged.deletedAgents).toEqual([{ id: 'b', at: 9 }]);
    expect(merged.updatedAt).toBe(20);
  });
  it('keeps a shelf document shared again after the tombstone of its removal, and drops that tombstone', () => {
    const local = folder('f', 'F', { updatedAt: 5, deletedArtifacts: [{ id: 's1', at: 10 }] });
    const remote = folder('f', 'F', { updatedAt: 20, sharedArtifacts: [{ ...art('s1', 'again'), copiedAt: 15 }] });
    const merged = mergeWorkspace(local, remote);
    expect(merged.sharedArtifacts?.map((a) => a.id)).toEqual(['s1']);
    expect(merged).not.toHaveProperty('deletedArtifacts');
    const stale = folder('f', 'F', { updatedAt: 20, sharedArtifacts: [{ ...art('s1', 'old'), copiedAt: 8 }] });
    expect(mergeWorkspace(local, stale).sharedArtifacts).toEqual([]);
  });
});

describe('knowledge', () => {
  const doc = (id: string, createdAt: number, extra: Record<string, unknown> = {}): { id: string; createdAt: number; number?: number } => ({ id, createdAt, ...extra });

  it('keeps the strictly later version, drops tombstones, sorts newest first', () => {
    const local = [doc('k1', 1, { updatedAt: 50, v: 'local' }), doc('k2', 2, { v: 'local' }), doc('k3', 3)];
    const fetched = [doc('k1', 1, { updatedAt: 40, v: 'remote' }), doc('k2', 2, { updatedAt: 2, v: 'remote' }), doc('k4', 4)];
    expect(mergeKnowledge(local, fetched, new Set(['k3']))).toEqual([
      doc('k4', 4),
      doc('k2', 2, { updatedAt: 2, v: 'remote' }),
      doc('k1', 1, { updatedAt: 50, v: 'local' }),
    ]);
  });

  it('gives duplicate numbers new ones after the largest, oldest keeping its own', () => {
    const docs = [doc('b', 5, { number: 3 }), doc('a', 5, { number: 3 }), doc('c', 1, { number: 3 }), doc('d', 2, { number: 7 }), doc('e', 3)];
    const numbers = Object.fromEntries(renumberKnowledgeDocs(docs).map((d) => [d.id, d.number]));
    expect(numbers).toEqual({ c: 3, a: 8, b: 9, d: 7, e: undefined });
  });
});

describe('Library chats', () => {
  const lib = (id: string, createdAt: number, extra: Partial<Conversation> = {}) => chat(createdAt, [], { id, createdAt, library: true, ...extra });

  it('the oldest takes in every document, tombstone and attachment of the others, which go', () => {
    const old = lib('old', 1, { artifacts: [art('d1')], deletedArtifacts: [{ id: 'x', at: 3 }] });
    const young = lib('young', 5, { artifacts: [art('d2'), art('x'), art('d1', 'copy')], attachments: [{ artId: 'd9' }] });
    const joined = joinLibraries([young, chat(9, [], { id: 'plain' }), old], new Set(), 100)!;
    expect(joined.gone).toEqual(['young']);
    expect(joined.keeper).toMatchObject({ id: 'old', updatedAt: 100, attachments: [{ artId: 'd9' }], deletedArtifacts: [{ id: 'x', at: 3 }] });
    expect(joined.keeper.artifacts).toEqual([art('d1'), art('d2')]);
    expect(joinLibraries([old, chat(9, [])], new Set(), 100)).toBeNull();
  });

  it('never keeps one deleted elsewhere, though its documents join the kept one', () => {
    const joined = joinLibraries([lib('old', 1, { artifacts: [art('late')] }), lib('young', 5)], new Set(['old']), 100)!;
    expect([joined.keeper.id, joined.gone, joined.keeper.artifacts?.map((a) => a.id)]).toEqual(['young', ['old'], ['late']]);
    expect(joinLibraries([lib('old', 1)], new Set(['old']), 100)).toBeNull();
  });
});

describe('planChatSync', () => {
  it('pulls what the service holds newer and pushes what is newer here', () => {
    const local = [chat(5, [], { id: 'same' }), chat(9, [], { id: 'mine-newer' }), chat(1, [], { id: 'theirs-newer' }), chat(1, [], { id: 'local-only' })];
    const index = [
      { id: 'same', updatedAt: 5 },
      { id: 'mine-newer', updatedAt: 3 },
      { id: 'theirs-newer', updatedAt: 4 },
      { id: 'remote-only', updatedAt: 2 },
    ];
    const plan = planChatSync(local, index);
    expect(plan.pull).toEqual(['theirs-newer', 'remote-only']);
    expect(plan.push.map((c) => c.id)).toEqual(['mine-newer', 'local-only']);
  });
});

describe('the field-by-field rule', () => {
  const base = chat(10, [msg('a'), msg('b')], { title: 'Base', artifacts: [{ id: 'd', name: 'Doc', content: 'text' }], arena: { contextMode: 'winner', models: ['m'] } });
  // Each device edits the same base at its own time; the merge must keep both edits, whichever copy is newer.
  it.each<[string, (c: Conversation) => Conversation, (c: Conversation) => Conversation, (c: Conversation) => unknown, unknown]>([
    ['a message’s bookmark and another message', (c) => ({ ...c, messages: c.messages.map((m) => (m.id === 'a' ? { ...m, bookmarked: true } : m)) }),
      (c) => ({ ...c, messages: [...c.messages, msg('new')] }), (c) => c.messages.map((m) => [m.id, !!m.bookmarked]), [['a', true], ['b', false], ['new', false]]],
    ['a field removed and another changed', (c) => { const { arena: _a, ...rest } = c; return rest; }, (c) => ({ ...c, title: 'Renamed' }),
      (c) => [c.title, 'arena' in c], ['Renamed', false]],
    ['two fields of a model test', (c) => ({ ...c, arena: { ...(c.arena as object), contextMode: 'own' } }), (c) => ({ ...c, arena: { ...(c.arena as object), models: ['x'] } }),
      (c) => c.arena, { contextMode: 'own', models: ['x'], fieldTimes: { contextMode: 20, models: 30 } }],
    ['an artifact’s type and its text', (c) => ({ ...c, artifacts: c.artifacts!.map((x) => ({ ...x, kind: 'person' })) }),
      (c) => ({ ...c, artifacts: c.artifacts!.map((x) => ({ ...x, content: 'edited', updatedAt: 30 })) }), (c) => [c.artifacts![0].kind, c.artifacts![0].content], ['person', 'edited']],
  ])('%s', (_name, first, second, shown, want) => {
    const one = { ...stampChatEdits(base, first(base), 20), updatedAt: 20 };
    const two = { ...stampChatEdits(base, second(base), 30), updatedAt: 30 };
    expect(shown(mergeChat(one, two))).toEqual(want);
    expect(shown(mergeChat(two, one))).toEqual(want);
  });

  it('records without stamps merge as they always did: the newer copy whole, a field it removed stays removed', () => {
    const older = chat(10, [msg('a')], { title: 'Old', pinned: true });
    const newer = chat(20, [msg('a')], { title: 'New' });
    for (const merged of [mergeChat(older, newer), mergeChat(newer, older)]) {
      expect([merged.title, merged.pinned, merged.fieldTimes]).toEqual(['New', undefined, undefined]);
    }
  });

  it('a knowledge document edited on both sides goes back up past the fetched version', () => {
    type Doc = { id: string; createdAt: number; updatedAt: number; document: string; title: string; fieldTimes: Record<string, number> };
    const fetched: Doc = { id: 'k', createdAt: 1, updatedAt: 50, document: 'theirs', title: 'T', fieldTimes: { document: 50 } };
    const local: Doc = { id: 'k', createdAt: 1, updatedAt: 40, document: 'doc', title: 'Mine', fieldTimes: { title: 40 } };
    expect(mergeKnowledge([local], [fetched], new Set())).toEqual([{ ...fetched, title: 'Mine', updatedAt: 51, fieldTimes: { document: 50, title: 40 } }]);
  });
});
