// One device for synchronisation tests: its own client (which can sign in as
// another user, as the program's does), the real storage layer over in-memory
// files, the main window's store opened the way the program opens it, and the
// engine. Steps can be held to catch a run in the middle.

import type { SupabaseClient } from '@supabase/supabase-js';
import { CHAT_INDEX_FILE } from '../../storage/chat-index';
import { createConversation } from '../../storage/conversation';
import type { Conversation, Message } from '../../storage/records';
import { defaultSettings, type Settings } from '../../storage/settings';
import { CHATS_DIR, testStorage } from '../../storage/testing/storage-env';
import type { MemoryFs } from '../../storage/testing/memory-fs';
import { openText, sealText, type VaultKey } from '../../account/key-vault';
import { createSyncRemote, type SyncRemote } from '../remote';
import type { AccountKeySealer } from '../settings-seal';
import type { BackupExtras } from '../sync-host';
import { createSyncEngine, type SyncEngine } from '../sync-engine';
import { openFrameStore, type FrameLayer } from '../../app/frame-opening';
import type { FrameStore } from '../../store/frame-store';

export interface Hold {
  /** Settles when the held step is reached. */
  reached: Promise<void>;
  release(): void;
}

export interface Device {
  client: SupabaseClient;
  /** The user signed in now. */
  readonly userId: string;
  /** The main window's store. */
  workspace: FrameStore;
  /** What the engine works on (the store). */
  host: FrameStore;
  engine: SyncEngine;
  /** Chat files as stored: chat id → chat. */
  readonly files: Map<string, Conversation>;
  backups: Conversation[][];
  /** The workspaces and knowledge documents kept beside each backup's chats. */
  keptBeside: BackupExtras[];
  store: Storage;
  vault: { key: VaultKey | null };
  /** Signs this device's client in as another user and runs the sign-in event. */
  signInAs(email: string, password: string): Promise<{ signedIn: Promise<void> }>;
  /** Holds the next call of a service call (a `SyncRemote` method) or of `saveFolders` until released. */
  hold(step: keyof SyncRemote | 'saveFolders'): Hold;
  /** The service calls (`SyncRemote` methods) that have settled, in order. */
  settled: string[];
  /** The device's files, whose operations can be made to fail. */
  fs: MemoryFs;
}

export function memoryStorage(): Storage {
  const map = new Map<string, string>();
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (k) => map.get(k) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (k) => void map.delete(k),
    setItem: (k, v) => void map.set(k, String(v)),
  };
}

export function sealerOf(key: VaultKey): AccountKeySealer {
  return { seal: (plain) => sealText(key, plain), open: (sealed) => openText(key, sealed) };
}

function holds() {
  const held = new Map<string, { reached: () => void; released: Promise<void> }>();
  return {
    hold(step: string): Hold {
      let reached!: () => void;
      let release!: () => void;
      const reachedP = new Promise<void>((r) => (reached = r));
      held.set(step, { reached, released: new Promise<void>((r) => (release = r)) });
      return { reached: reachedP, release };
    },
    async pass(step: string): Promise<void> {
      const h = held.get(step);
      if (!h) return;
      held.delete(step);
      h.reached();
      await h.released;
    },
  };
}

function heldRemote(remote: SyncRemote, pass: (step: string) => Promise<void>, settled: string[]): SyncRemote {
  const out = {} as Record<string, unknown>;
  for (const [name, fn] of Object.entries(remote) as [string, (...a: unknown[]) => Promise<unknown>][]) {
    out[name] = async (...args: unknown[]) => {
      await pass(name);
      try {
        return await fn(...args);
      } finally {
        settled.push(name);
      }
    };
  }
  return out as unknown as SyncRemote;
}

export async function makeDevice(
  session: { client: SupabaseClient; userId: string },
  o: { settings?: Partial<Settings>; chats?: Conversation[]; now?: () => number; vault?: VaultKey | null; ready?: Promise<unknown> } = {},
): Promise<Device> {
  const { client } = session;
  let userId = session.userId;
  client.auth.onAuthStateChange((_event, s) => {
    if (s) userId = s.user.id;
  });
  const { storage, fs } = testStorage();
  await storage.saveSettings({ ...defaultSettings(), webAutoVersion: 1, ...o.settings });
  for (const chat of o.chats ?? []) await storage.saveConversation(chat);

  const backups: Conversation[][] = [];
  const keptBeside: BackupExtras[] = [];
  const store = memoryStorage();
  const vault = { key: o.vault ?? null };
  const gates = holds();
  const settled: string[] = [];
  const held: FrameLayer = {
    ...storage,
    saveFolders: async (list) => {
      await gates.pass('saveFolders');
      return storage.saveFolders(list);
    },
  };
  const { store: workspace, sync } = await openFrameStore(
    {
      storage: held,
      planBackup: () => ({
        location: 'the backup',
        write: async (chats, extras = {}) => {
          backups.push([...chats]);
          keptBeside.push(extras);
        },
      }),
      loadLiveModels: async () => [],
      warn: () => undefined,
      now: o.now,
    },
    (host) =>
      createSyncEngine({
        client,
        currentUserId: () => userId,
        host,
        sealer: async () => (vault.key ? sealerOf(vault.key) : null),
        store,
        now: o.now,
        ready: o.ready,
        remote: (uid) => heldRemote(createSyncRemote(client, () => uid, o.now), gates.pass, settled),
      }),
  );
  return {
    client,
    get userId() {
      return userId;
    },
    workspace,
    host: workspace,
    engine: sync,
    get files() {
      const chats = new Map<string, Conversation>();
      for (const [path, text] of fs.files) {
        const name = path.slice(CHATS_DIR.length + 1);
        if (path.startsWith(`${CHATS_DIR}/`) && !name.includes('/') && name.endsWith('.json') && name !== 'folders.json' && name !== 'knowledge.json' && name !== CHAT_INDEX_FILE) {
          chats.set(name.slice(0, -'.json'.length), JSON.parse(text) as Conversation);
        }
      }
      return chats;
    },
    backups,
    keptBeside,
    store,
    vault,
    async signInAs(email, password) {
      const { data, error } = await client.auth.signInWithPassword({ email, password });
      if (error || !data.user) throw new Error(`sign-in failed: ${error?.message}`);
      userId = data.user.id;
      return { signedIn: sync.signedIn(userId) };
    },
    hold: (step) => gates.hold(step),
    settled,
    fs,
  };
}

let seq = 0;
export const message = (role: Message['role'], content: string): Message => ({ id: `m${++seq}x${content.replace(/\W/g, '')}`, role, content });

export function chatWith(id: string, messages: Message[], at = 1_000): Conversation {
  return { ...createConversation({ mode: 'single' }, at), id, title: `Chat ${id}`, messages };
}
