// The main window's start-up load: settings, chats and folders, the repairs and
// housekeeping of stored chats, and the first synchronisation.

import { isOrdinaryChat } from './conversation';
import { hasProviderKey, providerKey } from '../models/key-fields';
import { withMessageIds } from './message-ids';
import { autoArchived, planAutoArchive, renumberChats, renumberQuickChats } from './quick-chats';
import type { IndexedChat } from './chat-index';
import type { Conversation, Folder } from './records';
import type { Settings } from './settings';
import type { StorageLayer } from './storage';

export const FIRST_SYNC_WAIT_MS = 8_000;

/**
 * Messages without ids get the ids every device gives them; the older form of
 * compaction becomes `compacted` marks. The same record when nothing needed repair.
 */
export function repairLoadedChat(chat: Conversation): Conversation {
  let repaired = withMessageIds(chat);
  let messages = repaired.messages;
  const count = chat.compactedCount;
  if (count !== undefined && !messages.some((m) => m.compacted)) {
    messages = messages.map((m, i) => (i < count ? { ...m, compacted: true as const } : m));
    const { compactedCount: _gone, ...rest } = repaired;
    repaired = { ...rest, messages };
  }
  return repaired;
}

export interface StartupPlan {
  /** The chats to show, in the order loaded. */
  chats: Conversation[];
  /** Legacy backend chats and empty quick chats, deleted locally and at the account. */
  deleteIds: string[];
  /** Chats repaired, numbered or archived now, to write. */
  saves: Conversation[];
}

export function planStartupChats(loaded: readonly Conversation[], now: number): StartupPlan {
  const deleteIds = loaded.filter((c) => c.backendOf !== undefined).map((c) => c.id);
  const kept = loaded.filter((c) => c.backendOf === undefined);
  let chats = kept.map(repairLoadedChat);
  // A repaired chat is written now, so its file holds the ids the account sees.
  const changed = new Set<string>(chats.filter((c, i) => c !== kept[i]).map((c) => c.id));
  const replace = (updates: Conversation[]) => {
    const byId = new Map(updates.map((c) => [c.id, c]));
    updates.forEach((c) => changed.add(c.id));
    chats = chats.map((c) => byId.get(c.id) ?? c);
  };
  replace(renumberQuickChats(chats));
  replace(renumberChats(chats));
  const housekeeping = planAutoArchive(chats, now);
  const archive = new Set(housekeeping.archiveIds);
  replace(chats.filter((c) => archive.has(c.id)).map((c) => autoArchived(c, now)));
  const gone = new Set(housekeeping.deleteIds);
  chats = chats.filter((c) => !gone.has(c.id));
  return {
    chats,
    deleteIds: [...deleteIds, ...housekeeping.deleteIds],
    saves: chats.filter((c) => changed.has(c.id)),
  };
}

/** Folders without `createdAt` get their index in the list; undefined when none lacks it. */
export function foldersWithCreation(folders: readonly Folder[]): Folder[] | undefined {
  if (folders.every((f) => f.createdAt !== undefined)) return undefined;
  return folders.map((f, i) => (f.createdAt === undefined ? { ...f, createdAt: i } : f));
}

/** The chat to return to from a tool view: the newest ordinary chat that is not archived. */
export function firstOrdinaryChat(chats: readonly Conversation[]): string | undefined {
  return chats.find((c) => isOrdinaryChat(c) && !c.archived)?.id;
}

/** Whether the chats can be shown before the first synchronisation ends: some provider key is there. */
export function canStartWithoutSync(s: Settings): boolean {
  return providerKey(s, 'venice') !== '' || hasProviderKey(s, 'openrouter');
}

export interface StartupDeps {
  storage: Pick<
    StorageLayer,
    | 'loadSettings'
    | 'setChatsDir'
    | 'seedSyncFolder'
    | 'listIndexedChats'
    | 'listConversations'
    | 'saveConversation'
    | 'deleteConversation'
    | 'loadFolders'
    | 'saveFolders'
  > &
    Partial<Pick<StorageLayer, 'restoreDrafts'>>;
  /** While signed in: removes the chat at the account and writes its tombstone. */
  deleteRemoteChat: (id: string) => Promise<void>;
  startFirstSync: () => Promise<void>;
  setSettings: (s: Settings) => void;
  /** The sidebar's rows until the chats are read; `setConversations` replaces them. */
  showIndexedChats: (list: IndexedChat[]) => void;
  setConversations: (list: Conversation[]) => void;
  setFolders: (list: Folder[]) => void;
  setLastOrdinaryChat: (id: string | undefined) => void;
  /** Selects no chat and opens the quick home. */
  openQuickHome: () => void;
  loadLiveModels: (veniceKey: string) => void;
  setWaitingForSync: (waiting: boolean) => void;
  setAppLoaded: () => void;
  showError: (text: string) => void;
  warn: (...args: unknown[]) => void;
  now?: () => number;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const ignore = () => undefined;

export async function runStartupLoad(deps: StartupDeps): Promise<void> {
  const { storage } = deps;
  try {
    // Read beside the rest, put back before any chat is shown (and so before a draft is read).
    const drafts = storage.restoreDrafts?.().catch((e: unknown) => deps.warn('drafts could not be restored', e));
    const settings = await storage.loadSettings();
    storage.setChatsDir(settings.chatsDir);
    await storage.seedSyncFolder().catch((e: unknown) => deps.warn('sync folder seed failed', e));

    // The first paint: settings, folders and the index's rows. Nothing that
    // writes, numbers, archives, deletes or syncs chats runs until the full read below.
    const stored = await storage.loadFolders();
    const dated = foldersWithCreation(stored);
    deps.setSettings(settings);
    deps.setFolders(dated ?? stored);
    const indexed = await storage.listIndexedChats().catch(() => []);
    if (indexed.length > 0) deps.showIndexedChats(indexed);

    let loaded: Conversation[] = [];
    try {
      loaded = await storage.listConversations();
    } catch (e) {
      deps.showError(`Couldn't read chats from the sync folder — check the path in Settings. (${errorText(e)})`);
    }
    const plan = planStartupChats(loaded, (deps.now ?? Date.now)());
    // Written in the background, each through its chat's queue; failures are ignored.
    for (const id of plan.deleteIds) {
      void storage.deleteConversation(id).catch(ignore);
      void deps.deleteRemoteChat(id).catch(ignore);
    }
    for (const chat of plan.saves) void storage.saveConversation(chat).catch(ignore);

    if (dated) void storage.saveFolders(dated).catch((e: unknown) => deps.warn('folder save failed', e));

    await drafts;
    deps.setConversations(plan.chats);
    deps.setLastOrdinaryChat(firstOrdinaryChat(plan.chats));
    deps.openQuickHome();
    deps.loadLiveModels(settings.apiKey);

    const sync = deps.startFirstSync().catch(ignore);
    if (!canStartWithoutSync(settings)) {
      deps.setWaitingForSync(true);
      let timer: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([sync, new Promise<void>((resolve) => (timer = setTimeout(resolve, FIRST_SYNC_WAIT_MS)))]);
      clearTimeout(timer);
      deps.setWaitingForSync(false);
    }
  } finally {
    deps.setAppLoaded();
  }
}
