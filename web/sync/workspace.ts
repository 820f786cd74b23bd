// The signed-in user's chats, folders, knowledge and settings held in memory,
// loaded and written through the storage layer's own steps (start-up load,
// commit and patch, quick-chat save, settings updates): the values
// synchronisation reads and replaces. Listeners hear of every change.

import { createChatCommits } from '../storage/commit';
import { createQuickChatSaver } from '../storage/quick-save';
import type { Conversation, Folder } from '../storage/records';
import type { Settings } from '../storage/settings';
import { createSettingsUpdater } from '../storage/settings-updates';
import { runStartupLoad, type StartupDeps } from '../storage/startup-load';
import type { StorageLayer } from '../storage/storage';
import type { SyncKnowledgeDoc } from './shapes';
import type { ChatBackup, RemoteStatus, SyncHost } from './sync-host';

export type WorkspaceStorage = StartupDeps['storage'] &
  Pick<StorageLayer, 'saveSettings' | 'flushConversation' | 'openChatsFolder' | 'loadKnowledge' | 'saveKnowledge'>;

/** What the workspace asks of synchronisation; bound late, since the engine is built over the workspace. */
export interface WorkspaceSyncHooks {
  schedulePush(id: string): void;
  markSettingsPending(): void;
  pushFolderList(list: Folder[]): Promise<void>;
  deleteChatRemote(id: string): Promise<void>;
}

export interface Workspace extends SyncHost {
  /** The commit step: old shots expired, a new version, first in the list, saved, then the push scheduled. */
  commitChat(chat: Conversation): Promise<Conversation>;
  /** The patch step: fields merged in place; only a quick chat gets a new version and a push. */
  patchChat(id: string, fields: Partial<Conversation>): Promise<void>;
  /** The folder store step: changed folders stamped, the list saved and pushed. */
  commitFolders(list: Folder[]): Promise<void>;
  /** Deletes a chat here (after its pending saves) and at the account. */
  deleteChat(id: string): Promise<void>;
  remoteStatus(id: string): { status: RemoteStatus; at?: number } | undefined;
  events(): readonly { type: string; detail: string }[];
  notices(): readonly string[];
  subscribe(listener: () => void): () => void;
}

export interface WorkspaceOptions {
  planBackup(): ChatBackup;
  warn?: (...args: unknown[]) => void;
  now?: () => number;
}

/**
 * Builds the workspace, binds synchronisation to it (`bindSync`, before any
 * step can call it), then loads it with the start-up load (repairs, numbering,
 * quick-chat housekeeping, whose deletions reach the account too).
 */
export async function openWorkspace(
  storage: WorkspaceStorage,
  bindSync: (workspace: Workspace) => WorkspaceSyncHooks,
  options: WorkspaceOptions,
): Promise<Workspace> {
  const warn = options.warn ?? ((...args: unknown[]) => console.warn(...args));
  let sync: WorkspaceSyncHooks | undefined;
  let settings = undefined as unknown as Settings;
  let chats: Conversation[] = [];
  let folders: Folder[] = [];
  let knowledge: SyncKnowledgeDoc[] = [];
  let selected: string | null = null;
  const statuses = new Map<string, { status: RemoteStatus; at?: number }>();
  const writes = new Map<string, number>();
  const events: { type: string; detail: string }[] = [];
  const notices: string[] = [];
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((l) => l());
  const notify = (text: string) => {
    notices.push(text);
    changed();
  };

  // Every local write of a chat raises its counter, so a push can tell it was overtaken.
  async function saveChat(chat: Conversation): Promise<void> {
    writes.set(chat.id, (writes.get(chat.id) ?? 0) + 1);
    await storage.saveConversation(chat);
  }

  const setChats = (list: Conversation[]) => {
    chats = list;
    changed();
  };
  const setFolders = (list: Folder[]) => {
    folders = list;
    changed();
  };
  const selectChat = (id: string | null) => {
    selected = id;
    changed();
  };

  const quickSaver = createQuickChatSaver({ saveConversation: saveChat, schedulePush: (id) => sync?.schedulePush(id), warn });
  const commits = createChatCommits({
    conversations: { get: () => chats, set: setChats },
    folders: { get: () => folders, set: setFolders },
    quickSaver,
    saveConversation: saveChat,
    saveFolders: (list) => storage.saveFolders(list),
    schedulePush: (id) => sync?.schedulePush(id),
    pushFolders: async (list) => sync?.pushFolderList(list),
    onSaveError: (e, what) => warn(`save failed: ${what}`, e),
    now: options.now,
  });
  const settingsUpdater = createSettingsUpdater({
    current: () => settings,
    setCurrent: (s) => {
      settings = s;
      changed();
    },
    saveSettings: (s) => storage.saveSettings(s),
    loadSettings: () => storage.loadSettings(),
    // The model lists belong to the chat client, which this workspace does not hold.
    veniceKeyChanged: () => undefined,
    openChatsFolder: (dir) => storage.openChatsFolder(dir),
    chatsReplaced: (list) => {
      setChats(list);
      selectChat(list.find((c) => !c.library)?.id ?? null);
    },
    showError: notify,
    markSettingsPending: () => sync?.markSettingsPending(),
  });

  const deleteRemoteChat = async (id: string) => sync?.deleteChatRemote(id);
  const workspace: Workspace = {
    chats: () => chats,
    setChats,
    saveChat,
    deleteChatFile: (id) => storage.deleteConversation(id),
    selectedChatId: () => selected,
    selectChat,
    showingStartView: () => selected === null,

    folders: () => folders,
    setFolders,
    saveFolders: (list) => storage.saveFolders(list),

    knowledge: () => knowledge,
    setKnowledge(list) {
      knowledge = list;
      changed();
    },
    saveKnowledge: (list) => storage.saveKnowledge({ entries: list }),

    settings: () => settings,
    updateSettings: (change, o) => settingsUpdater.updateSettings(change, o),

    isGenerating: () => false,
    writeCounter: (id) => writes.get(id) ?? 0,
    setRemoteStatus(id, status, at) {
      statuses.set(id, { status, at });
      if (quickSaver.hasStatus(id)) quickSaver.setRemote(id, status, at);
      changed();
    },
    clearRemoteStatuses() {
      statuses.clear();
      quickSaver.forgetRemote();
      changed();
    },
    remoteStatus: (id) => statuses.get(id),

    logEvent(type, detail) {
      events.push({ type, detail });
      changed();
    },
    events: () => events,
    planBackup: () => options.planBackup(),
    notify,
    notices: () => notices,

    async commitChat(chat) {
      await commits.commitConversation(chat);
      return chats.find((c) => c.id === chat.id) ?? chat;
    },
    patchChat: (id, fields) => commits.patchConversation(id, fields),
    commitFolders: (list) => commits.commitFolders(list),
    async deleteChat(id) {
      setChats(chats.filter((c) => c.id !== id));
      if (selected === id) selectChat(null);
      await storage.flushConversation(id);
      await storage.deleteConversation(id);
      await deleteRemoteChat(id);
    },

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  sync = bindSync(workspace);

  await runStartupLoad({
    storage,
    deleteRemoteChat,
    // The account gate starts the first synchronisation once the session is known, and shows its waiting state.
    startFirstSync: () => Promise.resolve(),
    setSettings: (s) => (settings = s),
    setConversations: (list) => (chats = list),
    setFolders: (list) => (folders = list),
    setLastOrdinaryChat: () => undefined,
    openQuickHome: () => (selected = null),
    loadLiveModels: () => undefined,
    setWaitingForSync: () => undefined,
    setAppLoaded: () => undefined,
    showError: notify,
    warn,
    now: options.now,
  });
  knowledge = ((await storage.loadKnowledge())?.entries ?? []) as SyncKnowledgeDoc[];

  return workspace;
}
