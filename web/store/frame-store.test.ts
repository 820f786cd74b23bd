import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Conversation } from '../storage/records';
import { DEFAULT_SETTINGS } from '../storage/settings';
import { testStorage } from '../storage/testing/storage-env';
import { createFrameStore, NOTICE_MS } from './frame-store';
import { QUICK_UNDO_MS, UNDO_NEWER_TEXT } from './quick-home';
import { NO_KEY_TEXT } from './require-key';

const H = 3_600_000;
const said = [{ id: 'm', role: 'user' as const, content: 'q' }];
const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id, title: id, mode: 'single', messages: said, createdAt: 1, updatedAt: 100, ...extra,
});

function setup(list: Conversation[], clock = { now: 1_000 }) {
  const log: string[] = [];
  let releaseWrite: (() => void) | undefined;
  const store = createFrameStore({
    storage: {
      saveConversation: async (c) => void log.push(`save ${c.id} ${c.updatedAt}`),
      deleteConversation: async (id) => void log.push(`delete file ${id}`),
      flushConversation: (id) =>
        new Promise<void>((resolve) => {
          log.push(`wait writes ${id}`);
          releaseWrite = resolve;
        }),
      saveFolders: async (f) => void log.push(`folders ${f.map((x) => x.id).join(',')}`),
      saveKnowledge: async () => undefined,
      saveSettings: async () => void log.push('settings'),
      loadSettings: async () => ({ ...DEFAULT_SETTINGS }),
      openChatsFolder: async () => [],
    },
    sync: () => ({
      schedulePush: (id) => log.push(`push ${id}`),
      markSettingsPending: () => log.push('settings pending'),
      deleteChatRemote: async (id) => void log.push(`tombstone ${id}`),
      pushFolderList: async () => void log.push('push folders'),
    }),
    planBackup: () => ({ location: '', write: async () => undefined }),
    loadLiveModels: async () => [],
    warn: () => undefined,
    now: () => clock.now,
  });
  store.set({ conversations: list, appLoaded: true });
  return { store, log, clock, release: () => releaseWrite?.() };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('commit and patch through the store', () => {
  it('a patch of an ordinary chat keeps its place, is a new version and is pushed; a commit moves it first', async () => {
    const { store, log } = setup([chat('a'), chat('b')]);
    await store.commitRename('b', '  Named  ');
    expect(store.state.conversations.map((c) => [c.id, c.title, c.updatedAt])).toEqual([['a', 'a', 100], ['b', 'Named', 1_000]]);
    expect(log).toEqual(['save b 1000', 'push b']);
    await store.commitConversation(store.state.conversations[1]);
    expect(store.state.conversations[0]).toMatchObject({ id: 'b', updatedAt: 1_001 });
    expect(log.slice(2)).toEqual(['save b 1001', 'push b']);
  });

  it('a patch of a quick chat is stamped, saved through the quick save and then pushed', async () => {
    const { store, log } = setup([chat('q', { quick: true, updatedAt: 5_000 })]);
    await store.togglePinned('q');
    // The clock is behind the stored version: the stamp still moves forward.
    expect(store.state.conversations[0]).toMatchObject({ pinned: true, updatedAt: 5_001 });
    expect(log).toEqual(['save q 5001', 'push q']);
    expect(store.saveStatus('q')).toEqual({ local: 'saved' });
  });

  it('an empty rename keeps the old title', async () => {
    const { store, log } = setup([chat('a')]);
    await store.commitRename('a', '   ');
    expect(store.state.conversations[0].title).toBe('a');
    expect(log).toEqual([]);
  });
});

describe('notices, events and the key check', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('each flash restarts the 3.5 s timer', () => {
    const { store } = setup([]);
    store.flashNotice('one');
    vi.advanceTimersByTime(NOTICE_MS - 100);
    store.flashNotice('two');
    vi.advanceTimersByTime(NOTICE_MS - 100);
    expect(store.state.notice).toBe('two');
    vi.advanceTimersByTime(100);
    expect(store.state.notice).toBeNull();
  });

  it('the event list keeps the last 40 and appends the new one', () => {
    const { store } = setup([]);
    for (let i = 0; i < 45; i++) store.logEvent('e', String(i));
    expect(store.events()).toHaveLength(41);
    expect(store.events()[0].detail).toBe('4');
    expect(store.events()[40]).toMatchObject({ type: 'e', detail: '44', ts: 1_000 });
  });

  it('without a Venice or OpenRouter key a model action shows the text and opens Settings; a Routeway key is not enough', () => {
    const { store } = setup([]);
    store.set({ settings: { ...DEFAULT_SETTINGS, routewayApiKey: 'r' } });
    expect(store.requireApiKey()).toBe(true);
    expect(store.state).toMatchObject({ appError: NO_KEY_TEXT, settingsOpen: true });
    // The bar goes once a key is saved, and a later error is not cleared by a settings change.
    store.set({ settings: { ...DEFAULT_SETTINGS, openrouterApiKey: 'o' }, settingsOpen: false });
    expect(store.state.appError).toBeNull();
    store.showError('Disk full');
    store.set({ settings: { ...DEFAULT_SETTINGS, apiKey: 'v' } });
    expect(store.state.appError).toBe('Disk full');
    expect(store.requireApiKey()).toBe(false);
    expect(store.state.settingsOpen).toBe(false);
  });
});

describe('views and selection', () => {
  it('asking for the workspace or voice view shows the chat view; a voice chat is never shown there', () => {
    const { store } = setup([chat('v', { voice: true, updatedAt: 9 }), chat('o', { updatedAt: 5 })]);
    store.switchMainView('arena');
    store.selectChat('v');
    store.switchMainView('workspace');
    expect(store.state.mainView).toBe('dual');
    expect(store.state.activeChatId).toBe('o');
  });

  it('opening a quick chat shows it on the quick home; the settings dialog closes when moving between chats only', () => {
    const { store } = setup([chat('q', { quick: true }), chat('o')]);
    store.setSettingsOpen(true);
    store.selectChat('o');
    expect(store.state.settingsOpen).toBe(true);
    store.openChat('q');
    expect(store.showingQuickHome()).toBe(true);
    expect(store.state.settingsOpen).toBe(false);
  });

  it.each([
    ['a chat open', 'o'],
    ['no chat open', null],
  ])('the quick home, from a tool view with %s and the narrow sidebar and Settings open, shows nothing but the quick home', (_, open) => {
    const { store } = setup([chat('o')]);
    store.switchMainView('images');
    store.selectChat(open);
    store.set({ sidebarOpen: true, settingsOpen: true, newWorkspaceName: 'half typed' });
    store.goQuickHome();
    expect(store.showingQuickHome()).toBe(true);
    expect(store.state).toMatchObject({ activeChatId: null, mainView: 'dual', sidebarOpen: false, settingsOpen: false, newWorkspaceName: null });
  });

  it('a sync moving the selection closes a clean Settings dialog but keeps one with unsaved edits', () => {
    const { store } = setup([chat('a'), chat('b')]);
    store.openChat('a');
    store.set({ settingsOpen: true, settingsDirty: true });
    store.selectChat('b');
    expect(store.state.settingsOpen).toBe(true);
    store.set({ settingsDirty: false });
    store.selectChat('a');
    expect(store.state.settingsOpen).toBe(false);
  });
});

describe('deleting a chat', () => {
  it('aborts, removes and reselects at once, then waits for its writes before the file and the tombstone', async () => {
    const { store, log, release } = setup([chat('a'), chat('b'), chat('lib', { library: true })]);
    const abort = vi.fn();
    store.setGenerations('a', [{ id: 'g', status: 'streaming', abort }]);
    store.openChat('a');
    const done = store.deleteChat('a');
    expect(abort).toHaveBeenCalled();
    expect(store.state.conversations.map((c) => c.id)).toEqual(['b', 'lib']);
    expect(store.state.activeChatId).toBe('b');
    expect(store.isGenerating()).toBe(false);
    await settle();
    expect(log).toEqual(['wait writes a']);
    release();
    await done;
    expect(log).toEqual(['wait writes a', 'delete file a', 'tombstone a']);
  });

  it('deleting the active chat while the quick home was the intent leaves no chat selected', async () => {
    const { store, release } = setup([chat('q', { quick: true }), chat('b')]);
    store.openChat('q');
    const done = store.deleteChat('q');
    expect(store.state.activeChatId).toBeNull();
    await settle();
    release();
    await done;
  });
});

describe('quick chats: reorganising, undo and archiving', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('moving into a workspace makes an ordinary chat with an undo for 20 s; undo restores it as quick', async () => {
    const { store } = setup([chat('q', { quick: true })]);
    store.set({ folders: [{ id: 'w', name: 'W' }] });
    await store.moveChatToWorkspace('q', 'w');
    expect(store.state.conversations[0]).toMatchObject({ folderId: 'w', archived: false });
    expect(store.state.conversations[0].quick).toBeUndefined();
    expect(store.state.quickUndo?.label).toBe('Moved to DuveZoviz');
    await store.undoQuickChange();
    expect(store.state.conversations[0].quick).toBe(true);
    expect(store.state.conversations[0].folderId).toBeUndefined();

    await store.toggleArchived('q');
    expect(store.state.quickUndo?.label).toBe('Chat archived');
    vi.advanceTimersByTime(QUICK_UNDO_MS);
    expect(store.state.quickUndo).toBeNull();
  });

  it('undo after the chat was reorganised again leaves the newer change', async () => {
    const { store } = setup([chat('q', { quick: true })]);
    await store.toggleArchived('q');
    await store.patchConversation('q', { archived: false });
    await store.undoQuickChange();
    expect(store.state.appError).toBe(UNDO_NEWER_TEXT);
    expect(store.state.conversations[0].archived).toBe(false);
  });

  it('an archiving run takes the eleventh and the idle ones, spares the one open on the quick home, saves and pushes them', () => {
    const clock = { now: 100 * H };
    const quick = Array.from({ length: 11 }, (_, i) => chat(`q${i}`, { quick: true, updatedAt: clock.now - (i + 1) * 60_000 }));
    const idle = chat('idle', { quick: true, updatedAt: clock.now - 24 * H });
    const { store, log } = setup([...quick, idle], clock);
    store.openChat('idle');
    const wait = store.runQuickArchive();
    const archived = store.state.conversations.filter((c) => c.archived).map((c) => c.id);
    expect(archived).toEqual(['q10']);
    expect(log).toEqual([`save q10 ${clock.now}`, 'push q10']);
    expect(wait).toBe(30_000);
    store.goQuickHome();
    store.runQuickArchive();
    expect(store.state.conversations.find((c) => c.id === 'idle')?.archived).toBe(true);
  });
});

describe('a quick chat whose save fails', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => vi.useRealTimers());

  it('shows the failure, stays in the window, and is saved and pushed once the disk takes it', async () => {
    const t = testStorage();
    let full = true;
    t.fs.fail = (op, path) => (full && op === 'write' && path.endsWith('/q.json') ? `could not write ${path}: No space left on device` : undefined);
    const pushes: string[] = [];
    const layer = t.storage;
    const store = createFrameStore({
      storage: {
        saveConversation: (c) => layer.saveConversation(c),
        deleteConversation: (id) => layer.deleteConversation(id),
        flushConversation: (id) => layer.flushConversation(id),
        saveFolders: (f) => layer.saveFolders(f),
        saveKnowledge: (entries) => layer.saveKnowledge({ entries }),
        saveSettings: (s) => layer.saveSettings(s),
        loadSettings: () => layer.loadSettings(),
        openChatsFolder: (dir) => layer.openChatsFolder(dir),
        onHeldWriteSaved: (l) => layer.onHeldWriteSaved(l),
      },
      sync: () => ({
        schedulePush: (id) => pushes.push(id),
        markSettingsPending: () => undefined,
        deleteChatRemote: async () => undefined,
        pushFolderList: async () => undefined,
      }),
      planBackup: () => ({ location: '', write: async () => undefined }),
      loadLiveModels: async () => [],
      warn: () => undefined,
      now: () => 1_000,
    });
    store.set({ conversations: [], appLoaded: true });
    await store.commitConversation(chat('q', { quick: true }));
    expect(store.saveStatus('q')?.local).toBe('error');
    expect(store.state.conversations.map((c) => c.id)).toEqual(['q']);
    expect(t.reports[0]).toMatch(/^The chat “q” could not be saved on this device \(.*No space left on device\)/);
    expect(pushes).toEqual([]);
    full = false;
    await vi.advanceTimersByTimeAsync(2_000);
    expect([store.saveStatus('q')?.local, pushes]).toEqual(['saved', ['q']]);
    expect((await testStorage({ fs: t.fs }).storage.listConversations()).map((c) => c.id)).toEqual(['q']);
  });
});
