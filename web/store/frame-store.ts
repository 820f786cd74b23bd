// The main window's central state and bindings. The store object is the
// reference every handler reads at the moment it runs; each change replaces
// the state and then tells the screen. Commits, patches and stamps go through
// the storage steps; the store is also what synchronisation reads and writes.

import type { LiveModel } from '../models/catalogue';
import type { KeyProvider } from '../models/key-fields';
import type { GenerationFields } from './generation-fields';
import { createChatCommits } from '../storage/commit';
import { newId } from '../common/ids';
import { createConversation, isOrdinaryChat, nextChatSeq } from '../storage/conversation';
import { appendEvent, type AppEvent, type LiveGeneration } from '../storage/live-snapshot';
import { createQuickChatSaver, type SaveStatus } from '../storage/quick-save';
import { autoArchived, planAutoArchive } from '../storage/quick-chats';
import type { IndexedChat } from '../storage/chat-index';
import type { ChatMode, Conversation, Folder } from '../storage/records';
import { DEFAULT_SETTINGS, type Settings } from '../storage/settings';
import { createSettingsUpdater, type SettingsChange, type SettingsUpdateOptions } from '../storage/settings-updates';
import type { SyncKnowledgeDoc } from '../sync/shapes';
import type { ChatBackup, RemoteStatus, SyncHost } from '../sync/sync-host';
import { stampChatEdits } from '../storage/field-times';
import { nextVersion } from '../storage/versions';
import { defaultWorkspaceForNewChat, planGroupDeletion, promoteArtifacts } from './chat-lists';
import type { MenuAnchor } from '../common/menu-placement';
import { initialArtifactPanel, initialArtifactsPage, type ArtifactPanelState, type ArtifactsPageState } from './artifact-views';
import { QUICK_UNDO_MS, draftNewChat, nextArchiveWait, restoreReorganisation, type QuickUndo } from './quick-home';
import { NO_KEY_TEXT, hasChatKey } from './require-key';
import {
  chatAfterLeavingToolView,
  firstNonLibraryChat,
  isQuickHome,
  newestPlainChat,
  shownView,
  type MainView,
  type RequestedView,
  type SidePanel,
} from './views';

export const NOTICE_MS = 3_500;
export const NEW_WORKSPACE_ID = '__new_workspace__';
export const SAVE_FAILED_TEXT = 'A change could not be saved on this device and is kept only in this window:';

/** One queued or streaming reply of a chat, held in memory only. */
export interface Generation extends LiveGeneration, GenerationFields {
  abort?: () => void;
}

export interface FrameState {
  settings: Settings;
  conversations: Conversation[];
  /** The chat index's rows, shown in the sidebar until the chats are read; nothing acts on them. */
  indexedChats: IndexedChat[];
  folders: Folder[];
  knowledge: SyncKnowledgeDoc[];
  activeChatId: string | null;
  mainView: MainView;
  quickHomeIntent: boolean;
  sidePanel: SidePanel | null;
  /** The Control Center's settings tab; kept while the panel is closed. */
  controlTab: 'cache' | 'models' | 'behavior';
  artifactPanel: ArtifactPanelState;
  artifactsPage: ArtifactsPageState;
  sidebarOpen: boolean;
  settingsOpen: boolean;
  /** Opened to add a key: the dialog starts on its providers. */
  settingsForKeys: boolean;
  /** The open Settings dialog holds unsaved edits. */
  settingsDirty: boolean;
  appError: string | null;
  notice: string | null;
  quickUndo: QuickUndo | null;
  unreadChatIds: readonly string[];
  liveModels: LiveModel[];
  generations: Readonly<Record<string, readonly Generation[]>>;
  events: AppEvent[];
  appLoaded: boolean;
  waitingForSync: boolean;
  /** The one open row or account menu and the rectangle it hangs from. */
  openMenu: { id: string; anchor: MenuAnchor } | null;
  /** The sidebar's new-workspace form: the typed name while open. */
  newWorkspaceName: string | null;
  /** The browser's online flag and the time relative times and save texts are drawn at. */
  online: boolean;
  onlineClock: number;
  /** The sidebar's Tools tab group is expanded. */
  toolsGroupOpen: boolean;
  /** Multitask chosen with no chat open: the next new chat's, until another chat or home is shown. */
  newChatDualChoice?: boolean;
  /** Counts the asks for the composer to take the focus (a chat opened, a model picked, a reply stopped). */
  composerFocusAsk: number;
}

export interface FrameStorage {
  saveConversation(chat: Conversation): Promise<void>;
  deleteConversation(id: string): Promise<void>;
  /** Settles once every queued write of the chat has. */
  flushConversation(id: string): Promise<void>;
  saveFolders(list: Folder[]): Promise<void>;
  saveKnowledge(list: SyncKnowledgeDoc[]): Promise<void>;
  saveSettings(settings: Settings): Promise<void>;
  loadSettings(): Promise<Settings>;
  openChatsFolder(dir: string): Promise<Conversation[]>;
  /** Called with `chat:<id>`, `doc:<file>` or `settings` when a failed write, kept and retried, lands. */
  onHeldWriteSaved?(listener: (key: string) => void): () => void;
}

/** What the store needs of synchronisation; bound after both exist. */
export interface FrameSync {
  schedulePush(id: string): void;
  markSettingsPending(): void;
  deleteChatRemote(id: string): Promise<void>;
  pushFolderList(list: Folder[]): Promise<void>;
  /** Writes a knowledge document's tombstone and removes its row (signed in only). */
  deleteKnowledgeRemote?(id: string): Promise<void>;
  /** Records a deleted folder at the account while signed in; absent where no account is bound. */
  tombstoneFolder?(id: string): Promise<void>;
  /** An account is signed in, so chats sync; absent where no account is bound. */
  isSignedIn?(): boolean;
}

export interface FrameDeps {
  storage: FrameStorage;
  sync: () => FrameSync;
  planBackup: () => ChatBackup;
  /** The combined live model list; `refresh` names the providers whose lists are fetched anew. */
  loadLiveModels: (veniceKey: string, refresh?: KeyProvider[]) => Promise<LiveModel[]>;
  /** Republishes the live snapshot (events, generations). */
  publishLive?: (state: FrameState) => void;
  warn?: (...args: unknown[]) => void;
  now?: () => number;
}

export function initialFrameState(): FrameState {
  return {
    settings: { ...DEFAULT_SETTINGS },
    conversations: [],
    indexedChats: [],
    folders: [],
    knowledge: [],
    activeChatId: null,
    mainView: 'dual',
    quickHomeIntent: true,
    sidePanel: null,
    controlTab: 'cache',
    artifactPanel: initialArtifactPanel(),
    artifactsPage: initialArtifactsPage(),
    sidebarOpen: false,
    settingsOpen: false,
    settingsForKeys: false,
    settingsDirty: false,
    appError: null,
    notice: null,
    quickUndo: null,
    unreadChatIds: [],
    liveModels: [],
    generations: {},
    events: [],
    appLoaded: false,
    waitingForSync: false,
    openMenu: null,
    newWorkspaceName: null,
    toolsGroupOpen: false,
    composerFocusAsk: 0,
    online: true,
    onlineClock: Date.now(),
  };
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createFrameStore(deps: FrameDeps) {
  const now = deps.now ?? Date.now;
  const warn = deps.warn ?? ((...args: unknown[]) => console.warn(...args));
  let state = initialFrameState();
  const listeners = new Set<() => void>();
  const notices: string[] = [];
  const remote = new Map<string, { status: RemoteStatus; at?: number }>();
  const writes = new Map<string, number>();
  let lastOrdinaryChat: string | undefined;
  let noticeTimer: ReturnType<typeof setTimeout> | undefined;
  let liveModelLoads = 0;
  let undoTimer: ReturnType<typeof setTimeout> | undefined;
  /** Set with an error that a settings change can mend, such as a missing key. */
  let errorMended: ((settings: Settings) => boolean) | undefined;

  function set(patch: Partial<FrameState>): void {
    const place = state.newChatDualChoice === undefined ? undefined : shownPlace();
    state = { ...state, ...patch };
    if (patch.settings && errorMended?.(state.settings)) {
      errorMended = undefined;
      state = { ...state, appError: null };
    }
    if (place !== undefined && !('newChatDualChoice' in patch) && shownPlace() !== place) state = { ...state, newChatDualChoice: undefined };
    listeners.forEach((l) => l());
  }

  /** Every local write of a chat raises its counter, so a push can tell whether a newer one followed. */
  function saveChat(chat: Conversation): Promise<void> {
    writes.set(chat.id, (writes.get(chat.id) ?? 0) + 1);
    return deps.storage.saveConversation(chat);
  }

  const quickSaver = createQuickChatSaver({
    saveConversation: saveChat,
    schedulePush: (id) => deps.sync().schedulePush(id),
    warn,
  });
  quickSaver.subscribe(() => listeners.forEach((l) => l()));
  // A save kept after a failure is pushed once it is on this device.
  deps.storage.onHeldWriteSaved?.((key) => {
    if (key.startsWith('chat:')) {
      const id = key.slice('chat:'.length);
      if (quickSaver.hasStatus(id)) quickSaver.savedLater(id);
      else deps.sync().schedulePush(id);
    } else if (key === 'doc:folders.json') {
      void deps.sync().pushFolderList(state.folders).catch((e: unknown) => warn('folder push failed', e));
    } else if (key === 'settings') {
      deps.sync().markSettingsPending();
    }
  });

  const commits = createChatCommits({
    conversations: { get: () => state.conversations, set: (list) => set({ conversations: list }) },
    folders: { get: () => state.folders, set: (list) => set({ folders: list }) },
    quickSaver,
    saveConversation: saveChat,
    saveFolders: (list) => deps.storage.saveFolders(list),
    schedulePush: (id) => deps.sync().schedulePush(id),
    pushFolders: (list) => deps.sync().pushFolderList(list),
    onSaveError: (e, what) => {
      warn('save failed', what, e);
      logEvent('save_failed', `${what}: ${errorText(e)}`.slice(0, 200));
      showError(`${SAVE_FAILED_TEXT} ${errorText(e)}`);
    },
    now,
  });

  /**
   * The folder store step of this window. A folder the new list no longer
   * holds was deleted, by whichever action: the account records that first,
   * so that no device's copy brings it back.
   */
  async function commitFolders(list: Folder[]): Promise<void> {
    const kept = new Set(list.map((f) => f.id));
    for (const f of state.folders) {
      if (!kept.has(f.id)) await deps.sync().tombstoneFolder?.(f.id).catch((e: unknown) => warn('folder tombstone failed', e));
    }
    await commits.commitFolders(list);
  }

  const settingsUpdater = createSettingsUpdater({
    current: () => state.settings,
    setCurrent: (settings) => set({ settings }),
    saveSettings: (s) => deps.storage.saveSettings(s),
    loadSettings: () => deps.storage.loadSettings(),
    providerKeysChanged: (providers, settings) => loadLiveModels(settings.apiKey, providers),
    openChatsFolder: (dir) => deps.storage.openChatsFolder(dir),
    chatsReplaced: (chats) => {
      set({ conversations: chats });
      selectChat(firstNonLibraryChat(chats));
    },
    showError,
    markSettingsPending: () => deps.sync().markSettingsPending(),
    now,
  });

  function logEvent(type: string, detail = ''): void {
    set({ events: appendEvent(state.events, { ts: now(), type, detail }) });
    deps.publishLive?.(state);
  }

  /** `mendedBy` clears the error once saved settings make it pass, so a bar asking for a key goes when the key is added. */
  function showError(text: string | null, mendedBy?: (settings: Settings) => boolean): void {
    errorMended = text === null ? undefined : mendedBy;
    set({ appError: text });
  }

  /** Shows a notice; each flash restarts the clearing timer. */
  function flashNotice(text: string): void {
    clearTimeout(noticeTimer);
    set({ notice: text });
    noticeTimer = setTimeout(() => set({ notice: null }), NOTICE_MS);
  }

  /** Only the latest load lands: a list fetched before a key changed never replaces the one fetched after. */
  function loadLiveModels(key: string, refresh?: KeyProvider[]): void {
    const load = ++liveModelLoads;
    const land = (liveModels: LiveModel[]) => load === liveModelLoads && set({ liveModels });
    deps.loadLiveModels(key, refresh).then(land, () => land([]));
  }

  const chat = (id: string | null) => (id ? state.conversations.find((c) => c.id === id) : undefined);
  const activeChat = () => chat(state.activeChatId);
  const showingQuickHome = () => isQuickHome(state.mainView, activeChat(), state.quickHomeIntent);
  /** The selected chat and whether home is the quick home: the Multitask preference belongs to one such place. */
  const shownPlace = () => `${state.activeChatId ?? ''}:${showingQuickHome()}`;

  /** Moving from one chat to another closes Settings, unless it holds unsaved edits (a sync may move the selection). */
  function selectChat(id: string | null): void {
    if (id === state.activeChatId) return;
    const closeSettings = state.activeChatId !== null && !state.settingsDirty;
    set({ activeChatId: id, sidebarOpen: false, ...(closeSettings ? { settingsOpen: false } : {}) });
  }

  function switchMainView(view: RequestedView | ((current: MainView) => RequestedView)): void {
    const next = shownView(typeof view === 'function' ? view(state.mainView) : view);
    if (next === state.mainView) return;
    set({ mainView: next });
    dropVoiceChat();
  }

  /** A voice chat is never shown in the chat view. */
  function dropVoiceChat(): void {
    if (state.mainView === 'dual' && activeChat()?.voice) selectChat(newestPlainChat(state.conversations));
  }

  function openChat(id: string): void {
    const target = chat(id);
    if (target && isOrdinaryChat(target)) lastOrdinaryChat = id;
    set({ quickHomeIntent: target?.quick === true });
    selectChat(id);
    // The Denoise screen shows no chat, so it closes; other tool views keep theirs (a Model Tester chat stays in its view).
    if (target?.quick || state.mainView === 'denoise') set({ mainView: 'dual' });
    set({
      unreadChatIds: state.unreadChatIds.filter((u) => u !== id),
      settingsOpen: false,
      sidebarOpen: false,
    });
    focusComposer();
  }

  /** The composer takes the focus on the next frame, where the user goes next. */
  function focusComposer(): void {
    set({ composerFocusAsk: state.composerFocusAsk + 1 });
  }

  function leaveToolView(): void {
    // A return to a workspace would land on the chat view as well: that view is never shown.
    set({ quickHomeIntent: false, mainView: 'dual' });
    const next = chatAfterLeavingToolView(state.conversations, activeChat(), lastOrdinaryChat);
    if (next.remember && next.select) lastOrdinaryChat = next.select;
    selectChat(next.select);
  }

  function goQuickHome(): void {
    selectChat(null);
    set({ quickHomeIntent: true, mainView: 'dual', settingsOpen: false, sidebarOpen: false, newWorkspaceName: null });
    focusComposer();
  }

  /** False when a chat key is there; otherwise says so, opens Settings and answers true. */
  /** Settings opened to add a key: on its providers. */
  function openSettingsForKeys(): void {
    set({ settingsOpen: true, settingsForKeys: true });
  }

  function requireApiKey(): boolean {
    if (hasChatKey(state.settings)) return false;
    showError(NO_KEY_TEXT, hasChatKey);
    openSettingsForKeys();
    return true;
  }

  // Workspaces and chats

  async function createFolder(name: string): Promise<string | undefined> {
    const trimmed = name.trim();
    if (!trimmed) return undefined;
    const folder: Folder = { id: newId(), name: trimmed, collapsed: false, createdAt: now() };
    await commitFolders([...state.folders, folder]);
    set({ newWorkspaceName: null });
    return folder.id;
  }

  function workspaceForNewChat(): string {
    const choice = defaultWorkspaceForNewChat(state.folders.filter((f) => !f.archived), activeChat());
    if ('id' in choice) return choice.id;
    const folder: Folder = { id: newId(), name: choice.create, collapsed: false, createdAt: now() };
    void commitFolders([...state.folders, folder]);
    return folder.id;
  }

  /** A new chat, first in the list and selected; stored at its first commit. */
  function startNewChat(mode: ChatMode, folderId?: string): Conversation {
    const fresh = createConversation({
      mode,
      folderId: folderId ?? workspaceForNewChat(),
      model: state.settings.model,
      seq: nextChatSeq(state.conversations),
    }, now());
    set({ conversations: [fresh, ...state.conversations], quickHomeIntent: false, mainView: 'dual', settingsOpen: false });
    openChat(fresh.id);
    return fresh;
  }

  /** The chat a send without a selected chat creates (the send pipeline commits it). */
  function draftChat(dualChoice: boolean | undefined): Conversation {
    return draftNewChat({
      list: state.conversations,
      quickHome: showingQuickHome(),
      dualChoice: dualChoice ?? state.newChatDualChoice,
      model: state.settings.model,
      workspaceId: workspaceForNewChat,
      now: now(),
    });
  }

  function updateFolder(id: string, change: (f: Folder) => Folder): Promise<void> {
    if (!state.folders.some((f) => f.id === id)) return Promise.resolve();
    return commitFolders(state.folders.map((f) => (f.id === id ? change(f) : f)));
  }

  const renameWorkspace = (id: string, name: string) =>
    name.trim() ? updateFolder(id, (f) => ({ ...f, name: name.trim() })) : Promise.resolve();
  const toggleFolderCollapsed = (id: string) => updateFolder(id, (f) => ({ ...f, collapsed: f.collapsed !== false ? false : true }));
  const toggleWorkspaceArchived = (id: string) => updateFolder(id, (f) => ({ ...f, archived: !f.archived }));

  function commitRename(id: string, title: string): Promise<void> {
    const trimmed = title.trim();
    if (!trimmed) return Promise.resolve();
    return commits.patchConversation(id, { title: trimmed, titleManuallySet: true });
  }

  function togglePinned(id: string): Promise<void> {
    const c = chat(id);
    return c ? commits.patchConversation(id, { pinned: !c.pinned }) : Promise.resolve();
  }

  function offerUndo(before: Conversation, after: Conversation, label: string): void {
    clearTimeout(undoTimer);
    set({ quickUndo: { before, after, label } });
    undoTimer = setTimeout(() => set({ quickUndo: null }), QUICK_UNDO_MS);
  }

  function dismissUndo(): void {
    clearTimeout(undoTimer);
    set({ quickUndo: null });
  }

  /** Commits a reorganised quick chat and offers its undo. */
  async function reorganiseQuick(before: Conversation, fields: Partial<Conversation>, drop: (keyof Conversation)[], label: string): Promise<void> {
    const changed: Conversation = { ...before, ...fields };
    for (const k of drop) delete changed[k];
    const saving = commits.commitConversation(changed);
    const after = chat(before.id);
    if (after) offerUndo(before, after, label);
    await saving;
  }

  async function toggleArchived(id: string): Promise<void> {
    const c = chat(id);
    if (!c) return;
    const archiving = !c.archived;
    if (!c.quick) {
      await commits.patchConversation(id, archiving ? { archived: true, pinned: undefined } : { archived: false });
      return;
    }
    const wasOpen = state.activeChatId === id;
    await reorganiseQuick(c, { archived: archiving }, archiving ? ['pinned'] : [], archiving ? 'Chat archived' : 'Chat restored');
    if (archiving && wasOpen) goQuickHome();
  }

  async function moveChatToWorkspace(id: string, folderId: string): Promise<void> {
    const c = chat(id);
    if (!c) return;
    if (!c.quick) {
      await commits.patchConversation(id, { folderId });
      return;
    }
    if (state.activeChatId === id) {
      set({ quickHomeIntent: false });
      lastOrdinaryChat = id;
    }
    await reorganiseQuick(c, { folderId, archived: false }, ['quick'], 'Moved to DuveZoviz');
  }

  async function moveChatFromMenu(id: string, value: string): Promise<void> {
    const c = chat(id);
    if (!c || !value) return;
    let folderId = value;
    if (value === NEW_WORKSPACE_ID) {
      const created = await createFolder(c.title.trim() || 'New workspace');
      if (!created) return;
      folderId = created;
    }
    const wasOpenQuick = c.quick && state.activeChatId === id;
    await moveChatToWorkspace(id, folderId);
    if (wasOpenQuick) set({ mainView: 'dual' });
  }

  async function undoQuickChange(): Promise<void> {
    const undo = state.quickUndo;
    dismissUndo();
    if (!undo) return;
    const result = restoreReorganisation(undo, chat(undo.after.id), state.folders);
    if (!result) return;
    if ('error' in result) {
      showError(result.error);
      return;
    }
    const saving = commits.commitConversation(result.chat);
    if (state.activeChatId === result.chat.id) set({ quickHomeIntent: result.chat.quick === true });
    await saving;
  }

  /** Abort, remove, select, wait for its writes, delete the file, then the tombstone. */
  async function deleteChat(id: string): Promise<void> {
    for (const g of state.generations[id] ?? []) g.abort?.();
    const { [id]: _gone, ...generations } = state.generations;
    const wasActive = state.activeChatId === id;
    set({ conversations: state.conversations.filter((c) => c.id !== id), generations });
    if (wasActive) selectChat(state.quickHomeIntent ? null : firstNonLibraryChat(state.conversations));
    await deps.storage.flushConversation(id).catch(() => undefined);
    await deps.storage.deleteConversation(id).catch((e: unknown) => warn('delete chat failed', e));
    await deps.sync().deleteChatRemote(id);
  }

  /** Deletes the chats one by one, then the workspaces; with `promote`, staying workspaces first keep copies of the chats' artifacts. */
  async function deleteChatsAndWorkspaces(chatIds: readonly string[], folderIds: readonly string[], promote = false): Promise<void> {
    if (promote) {
      const chats = state.conversations.filter((c) => chatIds.includes(c.id));
      await commitFolders(promoteArtifacts(chats, state.folders, new Set(folderIds), now()));
    }
    for (const id of chatIds) await deleteChat(id);
    if (folderIds.length) {
      const gone = new Set(folderIds);
      await commitFolders(state.folders.filter((f) => !gone.has(f.id)));
    }
  }

  /**
   * Moves a group's chats to the heir (or unfiles them), then removes the
   * group. Each moved chat is committed as a new version and pushed, so other
   * devices show it under the heir rather than under the deleted group. The
   * chats move first: once the account records the deletion, no list here or
   * on disk may still name the group.
   */
  async function deleteWorkspaceGroup(id: string, confirm: (question: string) => boolean): Promise<void> {
    const plan = planGroupDeletion(id, state.conversations, state.folders);
    if (plan.question && !confirm(plan.question)) return;
    const moving = new Set(plan.chats.map((c) => c.id));
    const moved: Conversation[] = [];
    set({
      conversations: state.conversations.map((c) => {
        if (!moving.has(c.id)) return c;
        const { folderId: _old, ...rest } = c;
        const at = now();
        const next = { ...stampChatEdits(c, { ...rest, ...(plan.heir ? { folderId: plan.heir.id } : {}) }, at), updatedAt: nextVersion(c.updatedAt, at) };
        moved.push(next);
        return next;
      }),
    });
    for (const c of moved) {
      await saveChat(c).catch((e: unknown) => warn('moved chat save failed', e));
      deps.sync().schedulePush(c.id);
    }
    await commitFolders(state.folders.filter((f) => f.id !== id));
  }

  /** Chats a reply is queued or streaming for, and the quick chat open on the quick home. */
  function archiveGuarded(): Set<string> {
    const guarded = new Set(Object.keys(state.generations).filter((id) => (state.generations[id]?.length ?? 0) > 0));
    if (state.activeChatId && showingQuickHome()) guarded.add(state.activeChatId);
    return guarded;
  }

  /** One run of the archiving timer; answers when the next is due (ms). */
  function runQuickArchive(): number {
    const at = now();
    const guarded = archiveGuarded();
    const ids = new Set(planAutoArchive(state.conversations, at, guarded).archiveIds);
    if (ids.size) {
      const archived: Conversation[] = [];
      set({
        conversations: state.conversations.map((c) => {
          if (!ids.has(c.id)) return c;
          const next = autoArchived(c, at);
          archived.push(next);
          return next;
        }),
      });
      for (const c of archived) {
        void saveChat(c).catch((e: unknown) => warn('archive save failed', e));
        deps.sync().schedulePush(c.id);
      }
    }
    return nextArchiveWait(state.conversations, at, guarded);
  }

  function setGenerations(id: string, list: readonly Generation[]): void {
    setGenerationsOf(new Map([[id, list]]));
  }

  /** Several chats' live replies in one change, so the page hears of it once. */
  function setGenerationsOf(lists: ReadonlyMap<string, readonly Generation[]>): void {
    const generations = { ...state.generations };
    for (const [id, list] of lists) {
      delete generations[id];
      if (list.length) generations[id] = list;
    }
    set({ generations });
  }

  const isGenerating = () => Object.values(state.generations).some((l) => l.length > 0);

  const host: SyncHost = {
    chats: () => state.conversations,
    setChats: (list) => set({ conversations: list }),
    saveChat,
    deleteChatFile: (id) => deps.storage.deleteConversation(id),
    selectedChatId: () => state.activeChatId,
    selectChat,
    showingStartView: () => state.activeChatId === null,
    folders: () => state.folders,
    setFolders: (list) => set({ folders: list }),
    saveFolders: (list) => deps.storage.saveFolders(list),
    knowledge: () => state.knowledge,
    setKnowledge: (list) => set({ knowledge: list }),
    saveKnowledge: (list) => deps.storage.saveKnowledge(list),
    settings: () => state.settings,
    updateSettings: (change: (s: Settings) => Settings, options?: SettingsUpdateOptions) =>
      settingsUpdater.updateSettings(change, options),
    isGenerating,
    writeCounter: (id) => writes.get(id) ?? 0,
    setRemoteStatus(id, status, at) {
      remote.set(id, { status, at });
      if (quickSaver.hasStatus(id)) quickSaver.setRemote(id, status, at);
      else listeners.forEach((l) => l());
    },
    clearRemoteStatuses() {
      remote.clear();
      quickSaver.forgetRemote();
    },
    logEvent,
    planBackup: () => deps.planBackup(),
    notify(text) {
      notices.push(text);
      flashNotice(text);
    },
  };

  return {
    ...host,
    get state() {
      return state;
    },
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** Test seam: the commit step, answering the committed chat. */
    async commitChat(c: Conversation): Promise<Conversation> {
      await commits.commitConversation(c);
      return chat(c.id) ?? c;
    },
    remoteStatus: (id: string) => remote.get(id),
    /** A quick chat's save status and its "Retry save", for the transcript's quick-chat heading. */
    saveStatus: (id: string): SaveStatus | undefined => quickSaver.status(id),
    retryQuickSave: (c: Conversation) => quickSaver.saveQuickChat(c),
    signedIn: () => deps.sync().isSignedIn?.() ?? false,
    events: () => state.events,
    notices: () => notices,

    set,
    setLastOrdinaryChat: (id: string | undefined) => {
      lastOrdinaryChat = id;
    },
    commitConversation: commits.commitConversation,
    patchConversation: commits.patchConversation,
    commitFolders,
    deleteKnowledgeRemote: (id: string) => deps.sync().deleteKnowledgeRemote?.(id) ?? Promise.resolve(),
    updateSettingsWith: (change: SettingsChange, options?: SettingsUpdateOptions) => settingsUpdater.updateSettings(change, options),
    refreshKeysAfterCharge: settingsUpdater.refreshKeysAfterCharge,
    setSetting: <K extends keyof Settings>(key: K, value: Settings[K]) =>
      settingsUpdater.updateSettings((s) => ({ ...s, [key]: value })),
    loadLiveModels,
    activeChat,
    showingQuickHome,
    openChat,
    switchMainView,
    leaveToolView,
    goQuickHome,
    focusComposer,
    setSidePanel: (panel: SidePanel | null | ((p: SidePanel | null) => SidePanel | null)) =>
      set({ sidePanel: typeof panel === 'function' ? panel(state.sidePanel) : panel }),
    setControlTab: (tab: FrameState['controlTab']) => set({ controlTab: tab }),
    patchArtifactPanel: (patch: Partial<ArtifactPanelState>) => set({ artifactPanel: { ...state.artifactPanel, ...patch } }),
    patchArtifactsPage: (patch: Partial<ArtifactsPageState>) => set({ artifactsPage: { ...state.artifactsPage, ...patch } }),
    setSidebarOpen: (open: boolean) => set({ sidebarOpen: open }),
    /** Opens a menu, or closes it when its own opener is pressed again. */
    toggleMenu: (id: string, anchor: MenuAnchor) => set({ openMenu: state.openMenu?.id === id ? null : { id, anchor } }),
    closeMenu: () => set({ openMenu: null }),
    setSettingsOpen: (open: boolean) => set({ settingsOpen: open, settingsForKeys: false }),
    showError,
    flashNotice,
    requireApiKey,
    openSettingsForKeys,
    createFolder,
    renameWorkspace,
    toggleFolderCollapsed,
    toggleWorkspaceArchived,
    commitRename,
    togglePinned,
    toggleArchived,
    moveChatToWorkspace,
    moveChatFromMenu,
    undoQuickChange,
    dismissUndo,
    startNewChat,
    draftNewChat: draftChat,
    setNewChatDualChoice: (on: boolean) => set({ newChatDualChoice: on }),
    deleteChat,
    deleteChatsAndWorkspaces,
    deleteWorkspaceGroup,
    runQuickArchive,
    archiveGuarded,
    setGenerations,
    setGenerationsOf,
  };
}

export type FrameStore = ReturnType<typeof createFrameStore>;
