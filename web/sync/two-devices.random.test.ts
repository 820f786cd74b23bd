// Two devices on one account make random edits of every synced kind, with
// synchronisations at random points, against the local account service. After
// every full synchronisation both must hold the same records, and every edit
// must have survived unless the same field was edited later or the record was
// deleted later. The run is seeded: a failing seed prints the steps that led
// to it. `SYNC_RANDOM_SEEDS=<n>` runs n seeds from 1 instead of the fixed set,
// `SYNC_RANDOM_STEPS=<n>` sets the steps per seed.

import { afterAll, afterEach, beforeAll, describe, it, vi } from 'vitest';
import { reviseArtifact, withArtifactMode } from '../storage/artifact-rules';
import type { Artifact } from '../storage/artifact-records';
import type { Conversation, Folder } from '../storage/records';
import { deleteKnowledgeDoc, patchKnowledgeDoc, saveKnowledgeDoc } from '../knowledge/library';
import type { KnowledgeDoc } from '../knowledge/knowledge-rules';
import { deleteChatArtifact } from '../library/shelf-actions';
import { unshareArtifact } from '../artifacts/workspace-shelf';
import { setArtifactKind, shareToWorkspaceShelf } from '../store/artifact-actions';
import { startAccountService, signedInClient, type AccountService } from './testing/account-service';
import { chatWith, makeDevice, message, type Device } from './testing/device';

const SEEDS = process.env.SYNC_RANDOM_SEEDS ? Array.from({ length: Number(process.env.SYNC_RANDOM_SEEDS) }, (_, i) => i + 1) : [1, 2, 3];
const STEPS = Number(process.env.SYNC_RANDOM_STEPS ?? 120);

let service: AccountService;
beforeAll(async () => {
  service = await startAccountService();
}, 120_000);
afterAll(() => service?.stop());
afterEach(() => vi.restoreAllMocks());

/** mulberry32: small, fast and the same on every machine. */
function randomOf(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (n: number) => Math.floor(next() * n),
    pick<T>(list: readonly T[]): T | undefined {
      return list.length ? list[Math.floor(next() * list.length)] : undefined;
    },
  };
}

type Fields = Record<string, unknown>;
/** Record key → the fields the check follows. Keys: chat:, msg:chat/, art:chat/, folder:, shelf:folder/, know:, settings. */
type Snapshot = Map<string, Fields>;

function snapshot(d: Device): Snapshot {
  const out: Snapshot = new Map();
  for (const c of d.workspace.chats()) {
    const arena = c.arena as { contextMode?: string } | undefined;
    out.set(`chat:${c.id}`, { title: c.title, pinned: !!c.pinned, archived: !!c.archived, folderId: c.folderId ?? null, test: arena?.contextMode ?? null });
    for (const m of c.messages) out.set(`msg:${c.id}/${m.id}`, { content: m.content, bookmarked: !!m.bookmarked, pinned: !!m.pinned });
    for (const a of c.artifacts ?? []) out.set(`art:${c.id}/${a.id}`, { content: a.content, name: a.name, kind: a.kind ?? null, disabled: !!a.disabled });
  }
  for (const f of d.workspace.folders()) {
    out.set(`folder:${f.id}`, { name: f.name, archived: !!f.archived, folded: !!f.collapsed });
    for (const s of f.sharedArtifacts ?? []) out.set(`shelf:${f.id}/${s.id}`, { content: s.content });
  }
  for (const k of d.workspace.knowledge() as KnowledgeDoc[]) out.set(`know:${k.id}`, { document: k.document, title: k.source?.title ?? null });
  const s = d.workspace.settings();
  out.set('settings', { displayName: s.displayName ?? null, temperature: s.temperature });
  return out;
}

/** Records deleted as a whole never come back; parts of a record (messages, artifacts, shelf documents) live by the later of edit and deletion. */
const WHOLE = ['chat:', 'folder:', 'know:'];
const parentOf = (key: string): string | undefined => {
  const [kind, path] = key.split(':');
  const owner = path?.split('/')[0];
  if (kind === 'msg' || kind === 'art') return `chat:${owner}`;
  if (kind === 'shelf') return `folder:${owner}`;
  return undefined;
};

interface History {
  /** Field → the step of its last edit and the value it left. */
  edits: Map<string, { step: number; value: unknown }>;
  deletedAt?: number;
}

/** What the devices were told to do, in order, as the check sees it. */
function oracle() {
  const records = new Map<string, History>();
  const of = (key: string) => {
    let h = records.get(key);
    if (!h) records.set(key, (h = { edits: new Map() }));
    return h;
  };
  return {
    /** The edits and deletions one device's step made: the difference of its records before and after. */
    record(step: number, before: Snapshot, after: Snapshot) {
      for (const [key, fields] of after) {
        const was = before.get(key);
        for (const [field, value] of Object.entries(fields)) {
          if (!was || JSON.stringify(was[field]) !== JSON.stringify(value)) of(key).edits.set(field, { step, value });
        }
      }
      for (const key of before.keys()) if (!after.has(key)) of(key).deletedAt = step;
    },
    /** What must hold after a full synchronisation; answers the faults found. */
    check(held: Snapshot): string[] {
      const faults: string[] = [];
      const gone = (key: string): boolean => {
        const h = records.get(key);
        const parent = parentOf(key);
        if (parent && gone(parent)) return true;
        if (!h || h.deletedAt === undefined) return false;
        if (WHOLE.some((p) => key.startsWith(p))) return true;
        return ![...h.edits.values()].some((e) => e.step > h.deletedAt!);
      };
      for (const [key, h] of records) {
        if (gone(key)) {
          if (held.has(key)) faults.push(`${key} is back though it was deleted`);
          continue;
        }
        const fields = held.get(key);
        if (!fields) {
          faults.push(`${key} is missing`);
          continue;
        }
        for (const [field, e] of h.edits) {
          if (h.deletedAt !== undefined && e.step < h.deletedAt) continue;
          if (JSON.stringify(fields[field]) !== JSON.stringify(e.value)) {
            faults.push(`${key}.${field} is ${JSON.stringify(fields[field])}, the edit of step ${e.step} left ${JSON.stringify(e.value)}`);
          }
        }
      }
      return faults;
    },
  };
}

const same = (a: Snapshot, b: Snapshot) => JSON.stringify([...a].sort()) === JSON.stringify([...b].sort());

function differences(a: Snapshot, b: Snapshot): string[] {
  const keys = [...new Set([...a.keys(), ...b.keys()])].sort();
  return keys.filter((k) => JSON.stringify(a.get(k)) !== JSON.stringify(b.get(k))).map((k) => `${k}: A ${JSON.stringify(a.get(k))}, B ${JSON.stringify(b.get(k))}`);
}

/** A later step gets a later clock time than this one, on either device. */
async function nextMillisecond(): Promise<void> {
  const start = Date.now();
  while (Date.now() === start) await new Promise((r) => setTimeout(r, 1));
}

type Action = { weight: number; name: string; run: (d: Device) => Promise<string | null> };

function actions(rnd: ReturnType<typeof randomOf>): Action[] {
  let n = 0;
  const fresh = (p: string) => `${p}${++n}`;
  const word = () => `w${rnd.int(1000)}`;
  const chats = (d: Device) => d.workspace.chats();
  const chatWithArtifacts = (d: Device) => rnd.pick(chats(d).filter((c) => c.artifacts?.length));
  const commit = (d: Device, c: Conversation) => d.workspace.commitChat(c);
  const patch = (d: Device, c: Conversation, fields: Partial<Conversation>) => d.workspace.patchConversation(c.id, fields);
  const withArtifact = async (d: Device, change: (a: Artifact, c: Conversation) => Artifact, what: string) => {
    const c = chatWithArtifacts(d);
    const a = c && rnd.pick(c.artifacts!);
    if (!c || !a) return null;
    await commit(d, { ...c, artifacts: c.artifacts!.map((x) => (x.id === a.id ? change(x, c) : x)) });
    return `${what} ${c.id}/${a.id}`;
  };
  const changeFolder = async (d: Device, change: (f: Folder) => Folder, what: string) => {
    const f = rnd.pick(d.workspace.folders());
    if (!f) return null;
    await d.workspace.commitFolders(d.workspace.folders().map((x) => (x.id === f.id ? change(x) : x)));
    return `${what} ${f.id}`;
  };
  const pickMessage = async (d: Device, field: 'bookmarked' | 'pinned') => {
    const c = rnd.pick(chats(d));
    const m = c && rnd.pick(c.messages);
    if (!c || !m) return null;
    await commit(d, { ...c, messages: c.messages.map((x) => (x.id === m.id ? { ...x, [field]: !x[field] } : x)) });
    return `${field} toggle ${c.id}/${m.id}`;
  };
  return [
    {
      weight: 4, name: 'new chat', run: async (d) => {
        const id = fresh('c');
        const folder = rnd.pick([undefined, ...d.workspace.folders().map((f) => f.id)]);
        const chat = chatWith(id, [message('user', word())], Date.now());
        await commit(d, { ...chat, ...(folder ? { folderId: folder } : {}), ...(rnd.int(4) === 0 ? { arena: { models: [], hosts: [], contextMode: 'winner', rounds: [] } } : {}) });
        return `new chat ${id}${folder ? ` in ${folder}` : ''}`;
      },
    },
    { weight: 3, name: 'rename chat', run: async (d) => { const c = rnd.pick(chats(d)); if (!c) return null; const t = word(); await patch(d, c, { title: t }); return `rename ${c.id} to ${t}`; } },
    { weight: 2, name: 'pin chat', run: async (d) => { const c = rnd.pick(chats(d)); if (!c) return null; await patch(d, c, { pinned: !c.pinned }); return `pin toggle ${c.id}`; } },
    { weight: 2, name: 'archive chat', run: async (d) => { const c = rnd.pick(chats(d)); if (!c) return null; await patch(d, c, { archived: !c.archived }); return `archive toggle ${c.id}`; } },
    {
      weight: 2, name: 'move chat', run: async (d) => {
        const c = rnd.pick(chats(d));
        if (!c) return null;
        const to = rnd.pick([undefined, ...d.workspace.folders().map((f) => f.id)]);
        await d.workspace.commitChat(to ? { ...c, folderId: to } : (({ folderId: _f, ...rest }) => rest)(c) as Conversation);
        return `move ${c.id} to ${to ?? 'no workspace'}`;
      },
    },
    {
      weight: 2, name: 'model test', run: async (d) => {
        const c = rnd.pick(chats(d).filter((x) => x.arena));
        if (!c) return null;
        const mode = rnd.pick(['winner', 'all', 'own'])!;
        await patch(d, c, { arena: { ...(c.arena as object), contextMode: mode } });
        return `model test ${c.id} context ${mode}`;
      },
    },
    { weight: 4, name: 'add message', run: async (d) => { const c = rnd.pick(chats(d)); if (!c) return null; const m = message(rnd.int(2) ? 'user' : 'assistant', word()); await commit(d, { ...c, messages: [...c.messages, m] }); return `message ${c.id}/${m.id}`; } },
    { weight: 3, name: 'bookmark', run: (d) => pickMessage(d, 'bookmarked') },
    { weight: 2, name: 'pin message', run: (d) => pickMessage(d, 'pinned') },
    {
      weight: 1, name: 'delete chat', run: async (d) => {
        const c = rnd.pick(chats(d));
        if (!c) return null;
        if (rnd.int(2)) await d.workspace.deleteChat(c.id);
        else await d.workspace.deleteChatsAndWorkspaces([c.id], []);
        return `delete chat ${c.id}`;
      },
    },
    {
      weight: 3, name: 'new artifact', run: async (d) => {
        const c = rnd.pick(chats(d));
        if (!c) return null;
        const id = fresh('a');
        await commit(d, { ...c, artifacts: [...(c.artifacts ?? []), { id, name: word(), content: word(), updatedAt: Date.now() }] });
        return `new artifact ${c.id}/${id}`;
      },
    },
    { weight: 3, name: 'edit artifact', run: (d) => withArtifact(d, (a) => reviseArtifact(a, { content: word(), updatedAt: Date.now() }, 'edit', Date.now()), 'edit text') },
    { weight: 2, name: 'rename artifact', run: (d) => withArtifact(d, (a) => ({ ...a, name: word() }), 'rename artifact') },
    { weight: 2, name: 'artifact mode', run: (d) => withArtifact(d, (a) => withArtifactMode(a, a.disabled ? 'full' : 'off'), 'mode toggle') },
    {
      weight: 2, name: 'artifact type', run: async (d) => {
        const c = chatWithArtifacts(d);
        const a = c && rnd.pick(c.artifacts!);
        if (!c || !a) return null;
        const kind = rnd.pick(['', 'location', 'person', 'note'])!;
        await commit(d, setArtifactKind(c, a.id, kind));
        return `type ${c.id}/${a.id} ${kind || 'none'}`;
      },
    },
    {
      weight: 1, name: 'delete artifact', run: async (d) => {
        const c = chatWithArtifacts(d);
        const a = c && rnd.pick(c.artifacts!);
        if (!c || !a) return null;
        await deleteChatArtifact(d.workspace, c.id, a.id);
        return `delete artifact ${c.id}/${a.id}`;
      },
    },
    {
      weight: 2, name: 'share', run: async (d) => {
        const folders = new Map(d.workspace.folders().map((f) => [f.id, f]));
        const c = rnd.pick(chats(d).filter((x) => x.artifacts?.length && x.folderId && folders.has(x.folderId)));
        const a = c && rnd.pick(c.artifacts!);
        if (!c || !a) return null;
        const shared = shareToWorkspaceShelf(c, folders.get(c.folderId!)!, a.id, Date.now());
        if (!shared) return null;
        await d.workspace.commitFolders(d.workspace.folders().map((f) => (f.id === shared.id ? shared : f)));
        return `share ${c.id}/${a.id} to ${shared.id}`;
      },
    },
    {
      weight: 1, name: 'un-share', run: async (d) => {
        const f = rnd.pick(d.workspace.folders().filter((x) => x.sharedArtifacts?.length));
        const s = f && rnd.pick(f.sharedArtifacts!);
        if (!f || !s) return null;
        await d.workspace.commitFolders(d.workspace.folders().map((x) => (x.id === f.id ? unshareArtifact(x, s.id, Date.now()) : x)));
        return `un-share ${f.id}/${s.id}`;
      },
    },
    {
      weight: 2, name: 'new workspace', run: async (d) => {
        const id = fresh('f');
        await d.workspace.commitFolders([...d.workspace.folders(), { id, name: `${id} ${word()}`, createdAt: Date.now() }]);
        return `new workspace ${id}`;
      },
    },
    { weight: 2, name: 'rename workspace', run: (d) => changeFolder(d, (f) => ({ ...f, name: `${f.id} ${word()}` }), 'rename workspace') },
    { weight: 2, name: 'archive workspace', run: (d) => changeFolder(d, (f) => ({ ...f, archived: !f.archived }), 'archive toggle') },
    { weight: 2, name: 'fold workspace', run: (d) => changeFolder(d, (f) => ({ ...f, collapsed: !f.collapsed }), 'fold toggle') },
    {
      weight: 1, name: 'delete workspace', run: async (d) => {
        const f = rnd.pick(d.workspace.folders());
        if (!f) return null;
        await d.workspace.deleteChatsAndWorkspaces([], [f.id]);
        return `delete workspace ${f.id}`;
      },
    },
    {
      weight: 2, name: 'new knowledge', run: async (d) => {
        const id = fresh('k');
        await saveKnowledgeDoc(d.workspace, { id, source: { title: word() }, document: word(), skeleton: [], transcript: '', createdAt: Date.now() });
        return `new knowledge ${id}`;
      },
    },
    {
      weight: 2, name: 'edit knowledge', run: async (d) => {
        const k = rnd.pick(d.workspace.knowledge() as KnowledgeDoc[]);
        if (!k) return null;
        const fields = rnd.int(2) ? { document: word() } : { source: { ...k.source, title: word() } };
        await patchKnowledgeDoc(d.workspace, k.id, fields);
        return `edit knowledge ${k.id} ${Object.keys(fields)[0]}`;
      },
    },
    { weight: 1, name: 'delete knowledge', run: async (d) => { const k = rnd.pick(d.workspace.knowledge()); if (!k) return null; await deleteKnowledgeDoc(d.workspace, k.id); return `delete knowledge ${k.id}`; } },
    {
      weight: 2, name: 'settings', run: async (d) => {
        const change = rnd.int(2) ? { displayName: word() } : { temperature: rnd.int(20) / 10 };
        await d.workspace.updateSettings((s) => ({ ...s, ...change }));
        return `settings ${JSON.stringify(change)}`;
      },
    },
  ];
}

async function fullSync(a: Device, b: Device): Promise<void> {
  for (let round = 0; round < 3; round++) {
    await a.engine.runFirstSync(true);
    await b.engine.runFirstSync(true);
    if (same(snapshot(a), snapshot(b))) return;
  }
}

async function runSeed(seed: number): Promise<void> {
  const email = `random${seed}-${Date.now()}@example.test`;
  await service.createUser(email, 'password1');
  const devices = [await makeDevice(await signedInClient(service, email, 'password1')), await makeDevice(await signedInClient(service, email, 'password1'))];
  const [a, b] = devices;
  await fullSync(a, b);
  const rnd = randomOf(seed);
  const list = actions(rnd);
  const total = list.reduce((t, x) => t + x.weight, 0);
  const pickAction = () => {
    let r = rnd.int(total);
    for (const x of list) if ((r -= x.weight) < 0) return x;
    return list[0];
  };
  const truth = oracle();
  const steps: string[] = [];
  // The account refuses to bring back what was deleted; no device may lean on that.
  const refused: string[] = [];
  vi.spyOn(console, 'warn').mockImplementation((...args: unknown[]) => {
    const text = args.map(String).join(' ');
    if (/was deleted and cannot be/.test(text)) refused.push(`after step ${steps.length - 1}: ${text}`);
  });
  const fail = (why: string[]) => {
    throw new Error(`seed ${seed} failed after these steps:\n${steps.map((s, i) => `${i}: ${s}`).join('\n')}\n${why.join('\n')}`);
  };
  for (let step = 0; step < STEPS; step++) {
    await nextMillisecond();
    const which = rnd.int(2);
    const d = devices[which];
    const roll = rnd.next();
    if (roll < 0.06) {
      steps.push(`${'AB'[which]}: sync`);
      await d.engine.runFirstSync(true);
    } else if (roll < 0.1) {
      steps.push(`${'AB'[which]}: push chats`);
      await d.engine.flushPushes();
    } else if (roll < 0.14) {
      steps.push('full sync');
      await fullSync(a, b);
      const [sa, sb] = [snapshot(a), snapshot(b)];
      if (!same(sa, sb)) fail(['the devices differ:', ...differences(sa, sb)]);
      const faults = truth.check(sa);
      if (faults.length) fail(faults);
    } else {
      const action = pickAction();
      const before = snapshot(d);
      const done = await action.run(d);
      for (const x of devices) x.engine.cancelChatPushes();
      if (done === null) continue;
      steps.push(`${'AB'[which]}: ${done}`);
      truth.record(steps.length - 1, before, snapshot(d));
    }
  }
  await fullSync(a, b);
  const [sa, sb] = [snapshot(a), snapshot(b)];
  if (!same(sa, sb)) fail(['the devices differ:', ...differences(sa, sb)]);
  const faults = truth.check(sa);
  if (faults.length) fail(faults);
  if (refused.length) fail(['writes of deleted records reached the account:', ...refused]);
}

describe('two devices editing every kind of record at random', () => {
  it.each(SEEDS)('seed %i: both devices converge and keep every edit not overtaken by a later one', async (seed) => {
    await runSeed(seed);
  }, 600_000);
});
