// @vitest-environment node
// The command inbox over the real storage layer (an in-memory data folder) and
// the real send road against the fake OpenRouter: which reads run a command,
// and what each action leaves in the chats, the settings and the event log.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createFrameStore } from '../../store/frame-store';
import { quietFrameDeps } from '../../store/testing/quiet-deps';
import type { InboxCommand } from '../../storage/inbox';
import type { Conversation } from '../../storage/records';
import { DEFAULT_SETTINGS, type Settings } from '../../storage/settings';
import { DATA_DIR } from '../../storage/testing/storage-env';
import { testStorage } from '../../storage/testing/storage-env';
import { createModelCalls } from '../../providers/dispatcher';
import { BUSY_TEXT, createChatRoad } from '../generation/chat-road';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { createInboxActions, mergeReloaded } from './inbox-actions';
import { INBOX_POLL_MS, startInboxPoller } from './inbox-poller';

const { openrouter } = useFakeProviders('openrouter');
afterEach(() => void vi.useRealTimers());

const COMMAND = `${DATA_DIR}/command.json`;
const SETTINGS: Settings = { ...DEFAULT_SETTINGS, openrouterApiKey: 'sk-or-test-key', model: 'z-ai/glm-5.2' };
const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id, title: id, mode: 'single', model: 'z-ai/glm-5.2', folderId: 'f', messages: [], createdAt: 1, updatedAt: 1, ...extra,
});

describe('the poller', () => {
  it('a file half-written at start runs nothing, even once complete; each new id then runs once', async () => {
    vi.useFakeTimers();
    const t = testStorage({});
    t.fs.files.set(COMMAND, '{"id":7,"action":"se');
    const ran: unknown[] = [];
    const stop = startInboxPoller({ read: t.storage.readInbox, run: async (c) => void ran.push(c.id) });
    const poll = async (text?: string) => {
      if (text !== undefined) t.fs.files.set(COMMAND, text);
      await vi.advanceTimersByTimeAsync(INBOX_POLL_MS);
    };
    await poll();
    await poll('{"id":7,"action":"send"}'); // the first read that parses: the baseline
    await poll();
    expect(ran).toEqual([]);
    await poll('{"id":8,"action":"send"}');
    await poll();
    await poll('{"id":8,"act'); // rewritten, mid-write
    await poll('{"id":7,"action":"send"}');
    await poll('{"id":0,"action":"send"}');
    stop();
    await poll('{"id":9,"action":"send"}');
    expect(ran).toEqual([8, 7]);
  });

  it('with no file at start, the first command written runs', async () => {
    vi.useFakeTimers();
    const t = testStorage({});
    const ran: unknown[] = [];
    const stop = startInboxPoller({ read: t.storage.readInbox, run: async (c) => void ran.push(c.id) });
    await vi.advanceTimersByTimeAsync(0);
    t.fs.files.set(COMMAND, '{"id":"a","action":"send"}');
    await vi.advanceTimersByTimeAsync(INBOX_POLL_MS);
    stop();
    expect(ran).toEqual(['a']);
  });
});

const calls = createModelCalls<Settings>({ recordProviderCharge: async () => undefined, liveModels: async () => [] });

async function setup(chats: Conversation[], { active = chats[0]?.id ?? null } = {}) {
  const t = testStorage({});
  for (const c of chats) await t.storage.saveConversation(c);
  const flushed: string[] = [];
  const storage = t.storage;
  const store = createFrameStore(
    quietFrameDeps({
      storage: { saveConversation: storage.saveConversation, deleteConversation: storage.deleteConversation, flushConversation: storage.flushConversation, loadSettings: async () => SETTINGS },
      warn: () => undefined,
    }),
  );
  store.set({ settings: SETTINGS, conversations: chats, folders: [{ id: 'f', name: 'W', collapsed: false, createdAt: 1 }], activeChatId: active, appLoaded: true });
  const road = createChatRoad(store, { streamChatCompletion: calls.streamChatCompletion, deviceId: () => 'device-1' });
  const deps = {
    store,
    sendUserMessage: road.sendUserMessage,
    listChats: () => storage.listConversations(),
    flushChat: async (id: string) => {
      flushed.push(id);
      await storage.flushConversation(id);
    },
  };
  const { runInboxCommand } = createInboxActions(deps);
  const run = (c: InboxCommand) => runInboxCommand(c);
  const lastEvent = () => store.state.events.at(-1);
  const chatOf = (id: string) => store.state.conversations.find((c) => c.id === id);
  return { t, store, road, deps, run, lastEvent, chatOf, flushed };
}

describe('the actions', () => {
  it('send streams a reply into the selected chat with web and plan only when given as true', async () => {
    const { road, run, lastEvent, chatOf } = await setup([chat('c')]);
    await run({ id: 1, action: 'send', text: 'Hello there', web: 'yes', plan: true });
    expect(lastEvent()).toMatchObject({ type: 'command', detail: 'send Hello there' });
    await road.idle();
    expect(chatOf('c')!.messages.map((m) => [m.role, m.content])).toEqual([
      ['user', 'Hello there'],
      ['assistant', 'Hello from the fake OpenRouter. This reply arrives in several chunks.'],
    ]);
    const [body] = (await openrouter.log('/api/v1/chat/completions')).map((r) => r.body as { plugins?: unknown; messages: { content: string }[] });
    expect(body.messages.at(-1)!.content).toBe('[out-of-story planning] Hello there');
    expect(body.plugins).toBeUndefined();
  });

  it('a send into a busy single chat and a refused set log command_error and change nothing', async () => {
    const { store, road, run, lastEvent, chatOf } = await setup([chat('c')]);
    await run({ id: 1, action: 'send', text: 'first [fake:hold]' });
    await until(async () => ((await (await fetch(`${openrouter.base}/__held`)).json()) as { held: number }).held === 1, 'the held stream');
    await run({ id: 2, action: 'send', text: 'second' });
    expect(lastEvent()).toMatchObject({ type: 'command_error', detail: `send: ${BUSY_TEXT}` });
    await run({ id: 3, action: 'set', key: 'apiKey', value: 'sk-stolen' });
    expect(lastEvent()).toMatchObject({ type: 'command_error', detail: 'set: the setting apiKey cannot be changed from the command inbox' });
    expect(store.state.settings.apiKey).toBe(SETTINGS.apiKey);
    await fetch(`${openrouter.base}/__release`, { method: 'POST' });
    await road.idle();
    expect(chatOf('c')!.messages.map((m) => m.content.split(' ')[0])).toEqual(['first', 'Hello']);
  });

  it('set changes one setting; an unknown action only logs', async () => {
    const { store, run, lastEvent } = await setup([chat('c')]);
    await run({ id: 1, action: 'set', key: 'webSearch', value: 'off' });
    expect(store.state.settings.webSearch).toBe('off');
    expect(lastEvent()).toMatchObject({ type: 'command', detail: 'set webSearch' });
    const before = store.state;
    await run({ id: 2, action: 'frobnicate', name: '  a very long name that goes on past forty characters  ' });
    expect(lastEvent()).toMatchObject({ type: 'command', detail: 'frobnicate a very long name that goes on past forty' });
    expect(store.state.conversations).toBe(before.conversations);
    expect(store.state.settings).toBe(before.settings);
  });

  it('artifacts: added with the kind default scope, removed by trimmed case-free name, cleared; all stored, every removal tombstoned', async () => {
    const { t, run, chatOf } = await setup([chat('c')]);
    await run({ id: 1, action: 'add_artifact', name: 'Harbour', kind: 'location' });
    await run({ id: 2, action: 'add_artifact', kind: 'no-such-kind', content: 'x' });
    await run({ id: 3, action: 'add_artifact', name: 'Rules', kind: 'canon', scope: 'secondary' });
    expect(chatOf('c')!.artifacts).toEqual([
      { id: expect.any(String), name: 'Harbour', content: '', kind: 'location', scope: 'ondemand' },
      { id: expect.any(String), name: 'Artifact', content: 'x' },
      { id: expect.any(String), name: 'Rules', content: '', kind: 'canon', scope: 'ondemand' },
    ]);
    await run({ id: 4, action: 'remove_artifact', name: '  hARBOUR ' });
    expect((chatOf('c')!.artifacts as { name: string }[]).map((a) => a.name)).toEqual(['Artifact', 'Rules']);
    await t.storage.flushConversation('c');
    expect((await t.storage.listConversations())[0].artifacts).toHaveLength(2);
    await run({ id: 5, action: 'clear_artifacts' });
    expect(chatOf('c')!.artifacts).toEqual([]);
    expect(chatOf('c')!.deletedArtifacts!.map((d) => d.at)).toHaveLength(3);
  });

  it('new_chat and open_chat select; an unknown chat id is an error', async () => {
    const { store, run, lastEvent } = await setup([chat('a'), chat('b')]);
    await run({ id: 1, action: 'new_chat', mode: 'dual' });
    expect(store.activeChat()).toMatchObject({ mode: 'dual', messages: [] });
    await run({ id: 2, action: 'open_chat', chatId: 'b' });
    expect(store.state.activeChatId).toBe('b');
    await run({ id: 3, action: 'open_chat', chatId: 'gone' });
    expect(lastEvent()).toMatchObject({ type: 'command_error', detail: 'open_chat: no chat gone' });
    expect(store.state.activeChatId).toBe('b');
  });

  it('reload_chats flushes pending saves, takes what storage holds, keeps newer and busy chats, then selects', async () => {
    const { t, store, run, chatOf, flushed } = await setup([chat('a'), chat('b'), chat('c')]);
    // Outside the window: b and c changed on disk, d appeared.
    await t.storage.saveConversation(chat('b', { title: 'b on disk', updatedAt: 5 }));
    await t.storage.saveConversation(chat('c', { title: 'c on disk', updatedAt: 5 }));
    await t.storage.saveConversation(chat('d', { updatedAt: 4 }));
    // In the window: a newer edit of b, and c busy with a reply.
    store.setChats(store.state.conversations.map((c) => (c.id === 'b' ? { ...c, title: 'b here', updatedAt: 9 } : c)));
    store.setGenerations('c', [{ id: 'g', anchorId: 'q', head: 1, text: '', status: 'streaming' }]);
    await run({ id: 1, action: 'reload_chats', chatId: 'd' });
    expect(flushed.sort()).toEqual(['a', 'b', 'c']);
    expect(chatOf('b')!.title).toBe('b here');
    expect(chatOf('c')!.title).toBe('c');
    expect(chatOf('d')).toBeDefined();
    expect(store.state.activeChatId).toBe('d');
  });

  it('a reload whose reading fails leaves the list and logs command_error', async () => {
    const { deps, store, lastEvent } = await setup([chat('a')]);
    const before = store.state.conversations;
    const { runInboxCommand } = createInboxActions({ ...deps, listChats: async () => Promise.reject(new Error('chats folder gone')) });
    await runInboxCommand({ id: 1, action: 'reload_chats' });
    expect(lastEvent()).toMatchObject({ type: 'command_error', detail: 'reload_chats: chats folder gone' });
    expect(store.state.conversations).toBe(before);
  });
});

describe('merging a reload', () => {
  it('keeps a chat only here when it is busy', () => {
    const here = [chat('x', { updatedAt: 3 }), chat('y', { updatedAt: 3 })];
    expect(mergeReloaded(here, [chat('z')], new Set(['x'])).map((c) => c.id)).toEqual(['x', 'z']);
  });
});
