import { afterEach, describe, expect, it, vi } from 'vitest';
import { indexedChat } from './chat-index';
import type { Conversation } from './records';
import { defaultSettings, type Settings } from './settings';
import { planStartupChats, repairLoadedChat, runStartupLoad, type StartupDeps } from './startup-load';

const DAY = 86_400_000;
const NOW = 100 * DAY;
const c = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: id,
  mode: 'single',
  messages: [{ id: `${id}-m`, role: 'user', content: 'hi' }],
  createdAt: 1,
  updatedAt: NOW - 1000,
  ...extra,
});

describe('planStartupChats', () => {
  it('drops legacy backend chats and empty quick chats, numbers, repairs and archives', () => {
    const plan = planStartupChats(
      [
        c('ord', { seq: 3 }),
        c('new', { createdAt: 5 }),
        c('back', { backendOf: 'ord' }),
        c('qempty', { quick: true, messages: [] }),
        c('qold', { quick: true, quickSeq: 2, updatedAt: NOW - 2 * DAY }),
        c('repair', { seq: 1, messages: [{ role: 'user', content: 'a' }, { role: 'assistant', content: 'b' }, { role: 'user', content: 'c' }] as never, compactedCount: 2 }),
      ],
      NOW,
    );
    expect(plan.deleteIds).toEqual(['back', 'qempty']);
    const byId = Object.fromEntries(plan.chats.map((x) => [x.id, x]));
    expect(plan.chats.map((x) => x.id)).toEqual(['ord', 'new', 'qold', 'repair']);
    expect(byId.new.seq).toBe(4);
    expect(byId.qold).toMatchObject({ archived: true, updatedAt: NOW });
    expect(byId.repair.messages.every((m) => typeof m.id === 'string' && m.id.length > 0)).toBe(true);
    expect(byId.repair.messages.map((m) => m.compacted ?? false)).toEqual([true, true, false]);
    expect('compactedCount' in byId.repair).toBe(false);
    expect(plan.saves.map((x) => x.id).sort()).toEqual(['new', 'qold', 'repair']);
  });

  it('archives with a version after the chat’s own when this clock is behind the one that wrote it', () => {
    const ahead = Array.from({ length: 11 }, (_, i) => c(`q${i}`, { quick: true, quickSeq: i + 1, updatedAt: NOW + 1000 + i }));
    const plan = planStartupChats(ahead, NOW);
    expect(plan.saves.map((x) => [x.id, x.archived, x.updatedAt])).toEqual([['q0', true, NOW + 1001]]);
  });

  it('gives a legacy message the same id on every device, distinct per position, and keeps ids already there', () => {
    const legacy = c('L', { messages: [{ role: 'user', content: 'hi' }, { id: 'kept', role: 'assistant', content: 'yo' }, { role: 'user', content: 'hi' }] as never });
    const ids = (x: Conversation) => x.messages.map((m) => m.id);
    const here = ids(repairLoadedChat(legacy));
    expect(ids(repairLoadedChat(structuredClone(legacy)))).toEqual(here);
    expect(here[1]).toBe('kept');
    expect(new Set(here).size).toBe(3);
  });

  it('leaves compactedCount alone when messages already carry compacted', () => {
    const chat = c('a', { seq: 1, compactedCount: 1, messages: [{ id: 'm', role: 'user', content: '', compacted: true }] });
    expect(planStartupChats([chat], NOW).chats[0]).toBe(chat);
  });
});

function deps(settings: Settings, extra: Partial<StartupDeps> = {}) {
  const log: string[] = [];
  const d: StartupDeps = {
    storage: {
      loadSettings: async () => settings,
      setChatsDir: (dir) => void log.push(`chatsDir ${dir}`),
      seedSyncFolder: async () => undefined,
      listIndexedChats: async () => [],
      listConversations: async () => [c('a', { seq: 1 }), c('q', { quick: true })],
      saveConversation: async (x) => void log.push(`save ${x.id}`),
      deleteConversation: async (id) => void log.push(`delete ${id}`),
      loadFolders: async () => [{ id: 'f', name: 'F' }],
      saveFolders: async (f) => void log.push(`folders ${JSON.stringify(f)}`),
    },
    deleteRemoteChat: async () => undefined,
    startFirstSync: () => new Promise<void>(() => undefined),
    setSettings: () => log.push('settings'),
    showIndexedChats: (l) => log.push(`rows ${l.map((x) => x.id).join(',')}`),
    setConversations: (l) => log.push(`chats ${l.map((x) => x.id).join(',')}`),
    setFolders: () => log.push('folders shown'),
    setLastOrdinaryChat: (id) => log.push(`last ${id}`),
    openQuickHome: () => log.push('quick home'),
    loadLiveModels: (k) => log.push(`models ${k}`),
    setWaitingForSync: (w) => log.push(`waiting ${w}`),
    setAppLoaded: () => log.push('loaded'),
    showError: (t) => log.push(t),
    warn: (w) => log.push(`warn ${String(w)}`),
    now: () => NOW,
    ...extra,
  };
  return { d, log };
}

afterEach(() => vi.useRealTimers());

describe('runStartupLoad', () => {
  it('with a provider key shows the chats without waiting for the first sync', async () => {
    const { d, log } = deps({ ...defaultSettings(), apiKey: 'v1', chatsDir: '/sync' });
    await runStartupLoad(d);
    expect(log).toEqual([
      'chatsDir /sync',
      'settings',
      'folders shown',
      'save q',
      'folders [{"id":"f","name":"F","createdAt":0}]',
      'chats a,q',
      'last a',
      'quick home',
      'models v1',
      'loaded',
    ]);
  });

  it('shows the index’s rows first, and nothing writes, deletes or syncs a chat until the full read has landed', async () => {
    let read!: (list: Conversation[]) => void;
    const { d, log } = deps(
      { ...defaultSettings(), apiKey: 'v1' },
      { startFirstSync: async () => void log.push('sync') , deleteRemoteChat: async (id) => void log.push(`remote delete ${id}`) },
    );
    d.storage.listIndexedChats = async () => [indexedChat(c('a', { seq: 1 })), indexedChat(c('q', { quick: true }))];
    d.storage.listConversations = () => new Promise((resolve) => (read = resolve));
    const done = runStartupLoad(d);
    await vi.waitFor(() => expect(read).toBeDefined());
    await new Promise((r) => setTimeout(r, 0));
    expect(log).toEqual(['chatsDir ', 'settings', 'folders shown', 'rows a,q']);
    // The full read finds a legacy chat to delete, an unnumbered quick chat to save, and the second chat gone.
    read([c('a', { seq: 1 }), c('q', { quick: true }), c('old', { backendOf: 'a' })]);
    await done;
    expect(log.slice(4)).toEqual(
      expect.arrayContaining(['delete old', 'remote delete old', 'save q', 'chats a,q', 'sync']),
    );
  });

  it('writes a chat whose message ids were repaired at start-up, with those ids', async () => {
    const legacy = c('old', { seq: 1, messages: [{ role: 'user', content: 'hi' }] as never });
    const saved: Conversation[] = [];
    const { d } = deps({ ...defaultSettings(), apiKey: 'v1' });
    d.storage.listConversations = async () => [legacy, c('fine', { seq: 2 })];
    d.storage.saveConversation = async (x) => void saved.push(x);
    await runStartupLoad(d);
    expect(saved.map((x) => [x.id, x.messages[0].id])).toEqual([['old', repairLoadedChat(legacy).messages[0].id]]);
    expect(saved[0].updatedAt).toBe(legacy.updatedAt);
  });

  it('without a key waits for the first sync at most 8 seconds', async () => {
    vi.useFakeTimers();
    const { d, log } = deps(defaultSettings());
    const done = runStartupLoad(d);
    await vi.advanceTimersByTimeAsync(7_999);
    expect(log.slice(-1)).toEqual(['waiting true']);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(log.slice(-2)).toEqual(['waiting false', 'loaded']);
  });

  it('goes on with no chats when the chats folder cannot be read, and is loaded whatever happens', async () => {
    const { d, log } = deps({ ...defaultSettings(), apiKey: 'v1' }, { startFirstSync: async () => undefined });
    d.storage.listConversations = () => Promise.reject(new Error('forbidden path: /mnt/x'));
    await runStartupLoad(d);
    expect(log).toContain("Couldn't read chats from the sync folder — check the path in Settings. (forbidden path: /mnt/x)");
    expect(log).toContain('chats ');
    const broken = deps(defaultSettings());
    broken.d.storage.loadSettings = () => Promise.reject(new Error('boom'));
    await expect(runStartupLoad(broken.d)).rejects.toThrow('boom');
    expect(broken.log).toEqual(['loaded']);
  });
});
