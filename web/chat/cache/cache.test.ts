// @vitest-environment node
// Prompt-cache accounting and keep-warm on the send road against the fake
// providers: traces per pass, the cache-miss check from reported cached tokens,
// pings (their question never reaches a later request) and the keep-warm ticks.
import { describe, expect, it, vi } from 'vitest';
import { appendTrace, createCacheNotes, updateTrace, type ColdEntry, type TraceMap } from '../../store/cache-records';
import type { Conversation } from '../../storage/records';
import { createChatRoad } from '../generation/chat-road';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { buildLiveSnapshot } from '../../storage/live-snapshot';
import { recoverableReplies } from '../generation/crash-recovery';
import { chatBodies as bodies, heldStreams as held, releaseStreams, modelCalls as calls, TEST_SETTINGS as SETTINGS, testChat, testStore } from '../test-store';
import { cacheMissWarning, pingColdWarning, PING_TEXT, prefixChange } from './cache-check';
import { createCacheRoad } from './cache-road';
import { createKeepWarm, KEEP_WARM_TICK_MS, keepWarmSpanMs, MAX_FAILED_REPLAYS, MISSED_TEXT, warmLeft, warmStep } from './keep-warm';
import type { Generation } from '../../store/frame-store';

const { openrouter } = useFakeProviders('openrouter');

const chat = (id: string, extra: Partial<Conversation> = {}) => testChat(id, { title: 'Cache chat', ...extra });

function memoryStorage(): Storage {
  const data = new Map<string, string>();
  return { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k), clear: () => data.clear(), key: () => null, get length() { return data.size; } };
}

function setup(chats: Conversation[], clock?: () => number) {
  const { store, current, events } = testStore(chats);
  let map: TraceMap = {};
  const traces = {
    traces: (id: string) => map[id] ?? [],
    appendCacheTrace: (id: string, t: { id: string }) => void (map = appendTrace(map, id, t)),
    updateCacheTrace: (id: string, traceId: string, fields: object) => void (map = updateTrace(map, id, traceId, fields)),
  };
  const notes = createCacheNotes(memoryStorage());
  const cache = createCacheRoad(store, { traces, coldLog: notes, deviceId: () => 'device-1', streamChatCompletion: calls.streamChatCompletion, now: clock });
  const road = createChatRoad(store, { streamChatCompletion: calls.streamChatCompletion, deviceId: () => 'device-1', cache });
  return { store, road, cache, traces, notes, current, events };
}

describe('the cache-miss check after a reply', () => {
  it('warns from the reported cached tokens; a model switch only logs the prefix change', async () => {
    const { road, current, events, notes, traces } = setup([chat('c')]);
    road.sendFromComposer({ text: 'first [fake:x prompt=40000 cached=0]' });
    await road.idle();
    road.sendFromComposer({ text: 'second [fake:x prompt=40000 cached=5000]' });
    await road.idle();
    const warned = current().messages[3];
    expect(warned.cacheWarn).toMatch(/^sent \ds after the last request \(under the 15m cache estimate for ~40,000 cacheable tokens\) — expected most of that prefix cached, only 5,000 came back cached$/);
    expect(current().messages[1].cacheWarn).toBeUndefined();
    expect(events('cache_compromised')).toEqual([warned.cacheWarn]);
    expect(notes.coldLog()).toMatchObject([{ kind: 'confirmed', detail: warned.cacheWarn, chatId: 'c', chatTitle: current().title }]);
    const [, second] = traces.traces('c');
    expect(second).toMatchObject({ model: 'z-ai/glm-5.2', provider: 'openrouter', routing: 'pinned', promptTokens: 40000, cachedTokens: 5000, messageCount: 4 });
    expect(second.estimatedCacheBoundary).toMatchObject({ cachedTokens: 5000, basis: 'estimated-char-token-boundary' });

    const switched = setup([chat('m')]);
    switched.road.sendFromComposer({ text: 'first [fake:x prompt=40000 cached=0]' });
    await switched.road.idle();
    await switched.store.commitConversation({ ...switched.current(), model: 'z-ai/glm-5.3' });
    switched.road.sendFromComposer({ text: 'second [fake:x prompt=40000 cached=5000]' });
    await switched.road.idle();
    expect(switched.current().messages[3].cacheWarn).toBeUndefined();
    expect(switched.events('cache_prefix_changed')).toEqual(['the model changed since the last request — cold read expected, not warned']);
    expect(switched.events('cache_compromised')).toEqual([]);
  });

  it.each([
    ['2 minutes in, 40,000 cacheable, 5,000 cached', { elapsedMs: 120_000, ttlMinutes: 10, prior: 40_000, prompt: 42_000, cached: 5_000 }, 'sent 120s after the last request (under the 10m cache estimate for ~40,000 cacheable tokens) — expected most of that prefix cached, only 5,000 came back cached'],
    ['context shrank', { elapsedMs: 1_000, ttlMinutes: 5, prior: 40_000, prompt: 8_000, cached: 100 }, 'sent 1s after the last request (under the 5m cache estimate for ~8,000 cacheable tokens) (context shrank from ~40,000, so only ~8,000 was cacheable) — expected most of that prefix cached, only 100 came back cached'],
    ['past the estimate', { elapsedMs: 600_000, ttlMinutes: 10, prior: 40_000, prompt: 40_000, cached: 0 }, undefined],
    ['half came back', { elapsedMs: 1_000, ttlMinutes: 10, prior: 40_000, prompt: 40_000, cached: 20_000 }, undefined],
    ['too small to cache', { elapsedMs: 1_000, ttlMinutes: 10, prior: 1_999, prompt: 1_999, cached: 0 }, undefined],
    ['cached not reported', { elapsedMs: 1_000, ttlMinutes: 10, prior: 40_000, prompt: 40_000 }, undefined],
    ['no earlier request', { ttlMinutes: 10, prior: 40_000, prompt: 40_000, cached: 0 }, undefined],
  ])('%s', (_name, facts, text) => expect(cacheMissWarning(facts)).toBe(text));

  it('names the first prefix change between the run and the request before it', () => {
    const t = (id: string, f: object) => ({ id, model: 'a', upstreamHost: 'h', systemPrefixSignature: 's', ...f });
    expect(prefixChange([t('g0:0', {}), t('g1:0', {}), t('g1:1', { upstreamHost: 'k' })], 'g1')).toBe('the upstream host changed since the last request');
    expect(prefixChange([t('g0:0', {}), t('g1:0', { systemPrefixSignature: 'x' })], 'g1')).toBe('the prompt prefix changed since the last request');
    expect(prefixChange([t('g1:0', { model: 'b' })], 'g1')).toBeUndefined();
  });
});

describe('keep-warm pings', () => {
  it('a ping sends the chat with its question last, then keeps only its reply; the next request carries neither', async () => {
    const { road, current, events } = setup([chat('c')]);
    road.sendFromComposer({ text: 'Hello' });
    await road.idle();
    await openrouter.configure({ usage: { prompt: 5000, cached: 100 } });
    expect(road.sendCachePing('c')).toBe(true);
    await road.idle();
    const [, ping] = await bodies(openrouter);
    expect(ping.messages.map((m) => m.content)).toEqual(['Be brief.', 'Hello', 'Hello from the fake OpenRouter. This reply arrives in several chunks.', PING_TEXT]);
    const messages = current().messages;
    expect(messages.map((m) => [m.role, !!m.ping])).toEqual([['user', false], ['assistant', false], ['assistant', true]]);
    expect(messages[2]).toMatchObject({ promptTokens: 5000, cachedTokens: 100, cacheWarn: pingColdWarning(5000, 100) });
    expect(events('cache_ping')[0]).toMatch(/^5000 in · ⚡100 from cache · \$\d+\.\d{4}$/);
    road.sendFromComposer({ text: 'Next' });
    await road.idle();
    const next = (await bodies(openrouter))[2];
    expect(next.messages.map((m) => m.content)).toEqual(['Be brief.', 'Hello', 'Hello from the fake OpenRouter. This reply arrives in several chunks.', 'Next']);
  });

  it('a failing ping leaves no ping question or reply in the chat, and none in the next request', async () => {
    const { road, store, current } = setup([chat('c')]);
    road.sendFromComposer({ text: 'Hello' });
    await road.idle();
    await openrouter.configure({ failNext: [{ path: '/api/v1/chat/completions', status: 500, times: 1 }] });
    road.sendCachePing('c');
    await road.idle();
    expect(current().messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(store.state.appError).toBeTruthy();
    road.sendFromComposer({ text: 'Next' });
    await road.idle();
    const next = (await bodies(openrouter)).at(-1)!;
    expect(next.messages.some((m) => m.content === PING_TEXT)).toBe(false);
    expect(current().messages.map((m) => m.content).filter((c) => c === PING_TEXT)).toEqual([]);
  });

  it('a ping in flight keeps no journal, so a crash during it offers nothing to recover', async () => {
    const { road, store, current } = setup([chat('c')]);
    road.sendFromComposer({ text: 'Hello' });
    await road.idle();
    store.set({ settings: { ...store.state.settings, openrouterApiKey: 'fake-hold' } });
    road.sendCachePing('c');
    await until(async () => (await held(openrouter)) === 1, 'the held ping');
    await until(() => !!store.state.generations.c?.[0]?.text, 'the ping reply on screen');
    const live = road.liveReplies();
    const snapshot = buildLiveSnapshot({ now: 1, build: 'b', settings: store.state.settings, generations: live.generations, chat: () => current(), committed: live.committed, journal: live.journal, events: [] });
    expect(snapshot.active).toHaveLength(1);
    expect(recoverableReplies(snapshot, [current()])).toEqual([]);
    await releaseStreams(openrouter);
    await road.idle();
  });

  it('a ping offers the send\'s artifact tools, so it reads the prefix the send wrote', async () => {
    const { road } = setup([chat('c')]);
    road.sendFromComposer({ text: 'Hello' });
    await road.idle();
    road.sendCachePing('c');
    await road.idle();
    const [send, ping] = await bodies(openrouter);
    const names = (b: typeof send) => (b.tools as { function?: { name: string } }[] | undefined)?.map((t) => t.function?.name);
    expect(names(send)).toContain('save_artifact');
    // Only web_search is withheld from a ping: it must never search.
    expect(names(ping)).toEqual(names(send)!.filter((n) => n !== 'web_search'));
  });

  it('a reply with tool rounds keeps one trace for its pass', async () => {
    const { road, traces, store } = setup([chat('c')]);
    await openrouter.configure({ replies: [{ text: 'Looking.', toolCalls: [{ name: 'no_such_tool', arguments: '{}' }] }, 'Done.'] });
    road.sendFromComposer({ text: 'Hello' });
    await road.idle();
    expect(await bodies(openrouter)).toHaveLength(2);
    const [trace, ...more] = traces.traces('c');
    expect(more).toEqual([]);
    expect(trace.id).toMatch(/:0$/);
    expect(trace.messageCount).toBe(2);
    expect(store.state.conversations[0].messages.at(-1)!.content).toContain('Done.');
  });

  it('no ping goes into a chat that is replying', async () => {
    const { road } = setup([chat('c')]);
    road.sendFromComposer({ text: 'Hello [fake:delay=20]' });
    expect(road.sendCachePing('c')).toBe(false);
    await road.idle();
  });
});

describe('the keep-warm loop', () => {
  const tiers = { ...SETTINGS };
  it.each([
    ['this device, 10 minutes ago', { lastApiAt: 0, lastApiDevice: 'device-1' }, 600_000, 300_000],
    ['another device: counted from 0, long past', { lastApiAt: 9_990_000, lastApiDevice: 'device-2' }, 10_000_000, -9_100_000],
    ['an older chat with no device', { lastApiAt: 0 }, 60_000, 840_000],
    ['never sent', {}, 0, undefined],
  ])('time left: %s', (_name, fields, now, left) => expect(warmLeft(chat('x', fields), 'device-1', tiers, now)).toBe(left));

  it.each([
    [60_000, false, false, 'wait'],
    [15_000, false, false, 'ping'],
    [-29_000, false, false, 'ping'],
    [-30_000, false, false, 'missed'],
    [10_000, true, false, 'replay'],
    [10_000, true, true, 'wait'],
    [-60_000, true, false, 'replay'],
  ] as const)('%i ms left, busy %s, replaying %s: %s', (left, busy, replaying, step) => expect(warmStep(left, busy, replaying)).toBe(step));

  it('pings an armed chat near expiry, and turns itself off with a suspected entry once a window was missed', async () => {
    let at = 1_000_000;
    const { road, store, cache, notes, current, events } = setup([chat('c')], () => at);
    const cold: ColdEntry[] = [];
    const warm = createKeepWarm(store, {
      deviceId: () => 'device-1', sendCachePing: road.sendCachePing, replay: cache.replay, isReplaying: cache.isReplaying,
      noteMissed: (chatId, detail) => cold.push({ ts: at, kind: 'suspected', detail, chatId, chatTitle: '' }), now: () => at,
    });
    await store.commitConversation({ ...current(), lastApiAt: at, lastApiDevice: 'device-1' });
    warm.toggleWarm('c');
    expect(warm.warmUntil('c')).toBe(at + 3_600_000);
    at += 14 * 60_000;
    warm.tick();
    expect(store.state.generations.c).toBeUndefined();
    at += 50_000;
    warm.tick();
    await road.idle();
    expect(current().messages.map((m) => !!m.ping)).toEqual([true]);
    expect((await bodies(openrouter)).at(-1)!.messages.at(-1)!.content).toBe(PING_TEXT);
    await store.commitConversation({ ...current(), lastApiAt: at - 16 * 60_000 });
    warm.tick();
    expect(cold).toMatchObject([{ kind: 'suspected', detail: MISSED_TEXT }]);
    expect(warm.warmUntil('c')).toBeUndefined();
    expect(events('keep_warm_off')).toEqual(['missed the re-warm window — cache likely cold']);
    expect(notes.coldLog()).toEqual([]);
    warm.stop();
  });

  it('the running timer never pings a chat once its keep-warm is off, and stops with the last one', () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const at = 1_000_000;
      // Sent 14.9 minutes ago on a 15-minute estimate: every tick is inside the re-warm window.
      const due = { lastApiAt: at - 14.9 * 60_000, lastApiDevice: 'device-1' };
      const { store } = testStore([chat('a', due), chat('b', due)]);
      const pinged: string[] = [];
      const warm = createKeepWarm(store, {
        deviceId: () => 'device-1', sendCachePing: (id) => (pinged.push(id), true), replay: async () => true, isReplaying: () => false,
        noteMissed: () => undefined, now: () => at,
      });
      warm.toggleWarm('a');
      warm.toggleWarm('b');
      warm.toggleWarm('a');
      vi.advanceTimersByTime(KEEP_WARM_TICK_MS);
      expect(pinged).toEqual(['b']);
      warm.toggleWarm('b');
      expect(vi.getTimerCount()).toBe(0);
      vi.advanceTimersByTime(3 * KEEP_WARM_TICK_MS);
      expect(pinged).toEqual(['b']);
    } finally {
      vi.useRealTimers();
    }
  });

  const REPLAY_AT = 4_000_000_000_000;
  it('while a reply runs, replays the last request once with 16 output tokens and keeps it as a ping', async () => {
    const { road, store, cache, current, events } = setup([chat('c')], () => REPLAY_AT);
    road.sendFromComposer({ text: 'Hello' });
    await road.idle();
    road.sendFromComposer({ text: 'Again [fake:hold]' });
    await until(async () => (await held(openrouter)) === 1, 'the reply held');
    const replay = cache.replay('c');
    expect(cache.isReplaying('c')).toBe(true);
    // The replay carries the same hold marker: both go on together.
    await until(async () => (await held(openrouter)) === 2, 'the replay held');
    await fetch(`${openrouter.base}/__release`, { method: 'POST' });
    await replay;
    const replayBody = (await bodies(openrouter)).find((b) => b.max_tokens === 16)!;
    expect(replayBody.messages.at(-1)!.content).toBe('Again [fake:hold]');
    expect(current().lastApiAt).toBe(REPLAY_AT);
    expect(current().modelCache?.['z-ai/glm-5.2']).toMatchObject({ at: REPLAY_AT, device: 'device-1' });
    expect(events('cache_ping')).toEqual(['mid-generation replay (keep-warm)']);
    expect(current().messages.filter((m) => m.ping)).toHaveLength(1);
    await road.idle();
    expect(store.state.generations.c).toBeUndefined();
    // The replay and the reply were let go together: either may land first.
    expect(current().messages.slice(3).map((m) => !!m.ping).sort()).toEqual([false, true]);
  });
});

describe('what a replay costs', () => {
  const generation = { id: 'g', anchorId: 'q' } as Generation;
  const request = (text: string) => ({
    model: 'z-ai/glm-5.2', apiKey: '', messages: [{ role: 'user' as const, content: text }], temperature: 0.7,
    stripVeniceSystemPrompt: true, revealThinking: true, thinkingLevel: 'medium' as const, webSearch: 'on',
  });

  it('a replay runs no web search, though the pass it repeats had one', async () => {
    const { cache } = setup([chat('c')]);
    cache.passStarted('c', generation, 0, request('Weather?'));
    expect(await cache.replay('c')).toBe(true);
    const [body] = await bodies(openrouter);
    expect(body.max_tokens).toBe(16);
    expect(JSON.stringify(body)).not.toContain('web_search');
    expect(cache.lastRequest('c')).not.toHaveProperty('webSearch');
  });

  it('an empty answer to a replay is not asked again, and the replay reports the failure', async () => {
    const { cache, events } = setup([chat('c')]);
    cache.passStarted('c', generation, 0, request('Hi [fake:keepalive]'));
    expect(await cache.replay('c')).toBe(false);
    expect(await bodies(openrouter)).toHaveLength(1);
    expect(events('cache_ping_fail')).toHaveLength(1);
  });

  it('after a failed replay the next waits one cache lifetime; a window stops after a few failures', async () => {
    let at = 1_000_000;
    // Sent 14.9 minutes ago on a 15-minute estimate, and still replying: every tick is due a replay.
    const { store, events } = testStore([chat('c', { lastApiAt: at - 14.9 * 60_000, lastApiDevice: 'device-1' })]);
    store.set({ generations: { c: [{ id: 'g', anchorId: 'q' } as Generation] } });
    const replays: number[] = [];
    const warm = createKeepWarm(store, {
      deviceId: () => 'device-1', sendCachePing: () => true, isReplaying: () => false, noteMissed: () => undefined, now: () => at,
      replay: async () => (replays.push(at), false),
    });
    warm.toggleWarm('c');
    const tick = async () => {
      await warm.tick();
      at += KEEP_WARM_TICK_MS;
    };
    for (let i = 0; i < 4; i++) await tick();
    expect(replays).toEqual([1_000_000]);
    expect(events('keep_warm_hold')).toEqual(['replay failed — the next one waits 15m, until the next estimated expiry']);
    at = 1_000_000 + 15 * 60_000 - 1;
    await tick();
    expect(replays).toHaveLength(1);
    for (let n = 2; n <= MAX_FAILED_REPLAYS + 1; n++) {
      at += 15 * 60_000;
      await tick();
      await tick();
    }
    expect(replays).toHaveLength(MAX_FAILED_REPLAYS);
    expect(events('keep_warm_hold').at(-1)).toBe(`replay failed ${MAX_FAILED_REPLAYS} times — no more replays in this keep-warm window`);
    warm.stop();
  });

  it('every reply that starts moves an armed window on; a ping does not', () => {
    let at = 1_000_000;
    const { store } = testStore([chat('c')]);
    const warm = createKeepWarm(store, { deviceId: () => 'device-1', sendCachePing: () => true, replay: async () => true, isReplaying: () => false, noteMissed: () => undefined, now: () => at });
    const span = keepWarmSpanMs(store.state.settings.keepWarmHours);
    warm.generationStarted('c', false);
    expect(warm.warmUntil('c')).toBeUndefined();
    warm.toggleWarm('c');
    at += 60_000;
    warm.generationStarted('c', true);
    expect(warm.warmUntil('c')).toBe(1_000_000 + span);
    warm.generationStarted('c', false);
    expect(warm.warmUntil('c')).toBe(at + span);
    warm.stop();
  });
});

describe('auto-compact at expiry', () => {
  it('fires once for the selected chat within a minute of expiry, never while keep-warm is armed', () => {
    let at = 0;
    const { store, cache, events } = setup([chat('c', { lastApiAt: 0, lastApiDevice: 'device-1', messages: [{ id: 'r', role: 'assistant', content: 'x', promptTokens: 500 }] })]);
    const runs: string[] = [];
    const warm = createKeepWarm(store, {
      deviceId: () => 'device-1', sendCachePing: () => true, replay: cache.replay, isReplaying: () => false, noteMissed: () => undefined,
      autoCompact: { ready: () => true, run: (id) => runs.push(id) }, now: () => at,
    });
    warm.toggleCompact('c');
    warm.toggleWarm('c');
    at = 14.5 * 60_000;
    warm.tick();
    expect(runs).toEqual([]);
    warm.toggleWarm('c');
    at = 13 * 60_000;
    warm.tick();
    expect(runs).toEqual([]);
    at = 14.5 * 60_000;
    warm.tick();
    warm.tick();
    expect(runs).toEqual(['c']);
    expect(warm.compactArmed('c')).toBe(false);
    expect(events('auto_compact')).toEqual(['cache expiring — compacting while the prefix is still cached']);
    warm.stop();
  });
});
