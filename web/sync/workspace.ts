// The signed-in user's chats, folders, knowledge and settings held in memory,
// written through the storage layer: the values synchronisation reads and
// replaces. Listeners hear of every change.

import { serialByKey } from '../common/serial';
import type { Conversation, Folder } from '../storage/records';
import type { Settings } from '../storage/settings';
import { nextVersion, syncNow } from './clock';
import type { SyncKnowledgeDoc } from './shapes';
import type { ChatBackup, RemoteStatus, SyncHost } from './sync-host';

export interface WorkspacePersistence {
  saveChat(chat: Conversation): Promise<void>;
  deleteChat(id: string): Promise<void>;
  saveFolders(list: Folder[]): Promise<void>;
  saveKnowledge(list: SyncKnowledgeDoc[]): Promise<void>;
  saveSettings(settings: Settings): Promise<void>;
  planBackup(): ChatBackup;
}

export interface WorkspaceContents {
  settings: Settings;
  chats: Conversation[];
  folders: Folder[];
  knowledge: SyncKnowledgeDoc[];
}

export interface Workspace extends SyncHost {
  /** The commit step: a new version, first in the list, saved, then `afterCommit` (the push). */
  commitChat(chat: Conversation): Promise<Conversation>;
  remoteStatus(id: string): { status: RemoteStatus; at?: number } | undefined;
  events(): readonly { type: string; detail: string }[];
  notices(): readonly string[];
  subscribe(listener: () => void): () => void;
}

export function createWorkspace(
  initial: WorkspaceContents,
  persist: WorkspacePersistence,
  afterCommit: (id: string) => void = () => undefined,
  now: () => number = syncNow,
): Workspace {
  let { settings, chats, folders, knowledge } = initial;
  let selected: string | null = null;
  const statuses = new Map<string, { status: RemoteStatus; at?: number }>();
  const writes = new Map<string, number>();
  const events: { type: string; detail: string }[] = [];
  const notices: string[] = [];
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((l) => l());
  const settingsQueue = serialByKey<(s: Settings) => Settings, Settings>(async (_key, change) => {
    const next = change(settings);
    await persist.saveSettings(next);
    settings = next;
    changed();
    return next;
  });

  async function saveChat(chat: Conversation): Promise<void> {
    writes.set(chat.id, (writes.get(chat.id) ?? 0) + 1);
    await persist.saveChat(chat);
  }

  return {
    chats: () => chats,
    setChats(list) {
      chats = list;
      changed();
    },
    saveChat,
    deleteChatFile: (id) => persist.deleteChat(id),
    selectedChatId: () => selected,
    selectChat(id) {
      selected = id;
      changed();
    },
    showingStartView: () => selected === null,

    folders: () => folders,
    setFolders(list) {
      folders = list;
      changed();
    },
    saveFolders: (list) => persist.saveFolders(list),

    knowledge: () => knowledge,
    setKnowledge(list) {
      knowledge = list;
      changed();
    },
    saveKnowledge: (list) => persist.saveKnowledge(list),

    settings: () => settings,
    updateSettings: (change) => settingsQueue('settings', change),

    isGenerating: () => false,
    writeCounter: (id) => writes.get(id) ?? 0,
    setRemoteStatus(id, status, at) {
      statuses.set(id, { status, at });
      changed();
    },
    clearRemoteStatuses() {
      statuses.clear();
      changed();
    },
    remoteStatus: (id) => statuses.get(id),

    logEvent(type, detail) {
      events.push({ type, detail });
      changed();
    },
    events: () => events,
    planBackup: () => persist.planBackup(),
    notify(text) {
      notices.push(text);
      changed();
    },
    notices: () => notices,

    async commitChat(chat) {
      const previous = chats.find((c) => c.id === chat.id);
      const committed = { ...chat, updatedAt: nextVersion(Math.max(previous?.updatedAt ?? 0, chat.updatedAt ?? 0), now()) };
      chats = [committed, ...chats.filter((c) => c.id !== chat.id)];
      changed();
      await saveChat(committed);
      afterCommit(committed.id);
      return committed;
    },

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
