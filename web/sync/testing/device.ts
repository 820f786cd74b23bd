// One device for synchronisation tests: its own client, in-memory files, the
// workspace over them and the engine.

import type { SupabaseClient } from '@supabase/supabase-js';
import { createConversation } from '../../storage/conversation';
import type { Conversation, Message } from '../../storage/records';
import { defaultSettings, type Settings } from '../../storage/settings';
import { createSettingsUpdater } from '../../storage/settings-updates';
import { openText, sealText, type VaultKey } from '../../account/key-vault';
import type { AccountKeySealer } from '../settings-seal';
import { createSyncEngine, type SyncEngine } from '../sync-engine';
import type { SyncHost } from '../sync-host';
import { createWorkspace, type Workspace } from '../workspace';

export interface Device {
  client: SupabaseClient;
  userId: string;
  workspace: Workspace;
  /** What the engine works on: the workspace, or it with the main window's settings updater. */
  host: SyncHost;
  engine: SyncEngine;
  /** Files as stored: chat id → chat. */
  files: Map<string, Conversation>;
  backups: Conversation[][];
  store: Storage;
  vault: { key: VaultKey | null };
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

export function makeDevice(
  session: { client: SupabaseClient; userId: string },
  o: {
    settings?: Partial<Settings>;
    chats?: Conversation[];
    now?: () => number;
    vault?: VaultKey | null;
    /** Settings go through `createSettingsUpdater`, every change marked pending unless it comes from the account. */
    mainWindowSettings?: boolean;
  } = {},
): Device {
  const files = new Map<string, Conversation>((o.chats ?? []).map((c) => [c.id, c]));
  const backups: Conversation[][] = [];
  const store = memoryStorage();
  const vault = { key: o.vault ?? null };
  let engine: SyncEngine | undefined;
  const workspace = createWorkspace(
    { settings: { ...defaultSettings(), webAutoVersion: 1, ...o.settings }, chats: [...(o.chats ?? [])], folders: [], knowledge: [] },
    {
      saveChat: async (c) => void files.set(c.id, structuredClone(c)),
      deleteChat: async (id) => void files.delete(id),
      saveFolders: async () => undefined,
      saveKnowledge: async () => undefined,
      saveSettings: async () => undefined,
      planBackup: () => ({ location: 'the backup', write: async (chats) => void backups.push([...chats]) }),
    },
    (id) => engine?.schedulePush(id),
    o.now,
  );
  const host = o.mainWindowSettings ? withSettingsUpdater(workspace, () => engine?.markSettingsPending()) : workspace;
  engine = createSyncEngine({
    client: session.client,
    currentUserId: () => session.userId,
    host,
    sealer: async () => (vault.key ? sealerOf(vault.key) : null),
    store,
    now: o.now,
  });
  return { ...session, workspace, host, engine, files, backups, store, vault };
}

function withSettingsUpdater(workspace: Workspace, markSettingsPending: () => void): SyncHost {
  let current = workspace.settings();
  const updater = createSettingsUpdater({
    current: () => current,
    setCurrent: (s) => (current = s),
    saveSettings: async () => undefined,
    loadSettings: async () => current,
    veniceKeyChanged: () => undefined,
    openChatsFolder: async () => [],
    chatsReplaced: () => undefined,
    showError: () => undefined,
    markSettingsPending,
  });
  return { ...workspace, settings: () => current, updateSettings: updater.updateSettings };
}

let seq = 0;
export const message = (role: Message['role'], content: string): Message => ({ id: `m${++seq}x${content.replace(/\W/g, '')}`, role, content });

export function chatWith(id: string, messages: Message[], at = 1_000): Conversation {
  return { ...createConversation({ mode: 'single' }, at), id, title: `Chat ${id}`, messages };
}
