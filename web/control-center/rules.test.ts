import { describe, expect, it } from 'vitest';
import type { Generation } from '../store/frame-store';
import type { Conversation, Message } from '../storage/records';
import { cacheFigures, cacheRows, cacheStateText, tierName } from './cache-view';
import { ageText, shownColdLog } from './cold-log-view';
import { storedNumber, type NumberField } from './input-rules';
import { costSplitItems, lastReplyRows, liveMeter, performanceGrid } from './reply-view';
import { tabScroll } from './tabs';

const reply = (extra: Partial<Message>): Message => ({ id: 'r', role: 'assistant', content: '', ...extra });
const chatOf = (messages: Message[], extra: Partial<Conversation> = {}): Conversation => ({ id: 'c', title: '', mode: 'single', messages, createdAt: 0, updatedAt: 0, ...extra });
const live = (rates: { inputUsdPerM?: number; outputUsdPerM?: number; cacheReadUsdPerM?: number }) => ({ id: 'x/m', name: '', description: '', ...rates });

describe('typed numbers', () => {
  it.each<[NumberField, string, number]>([
    ['contextWarnPct', '120', 95],
    ['contextWarnPct', '', 50],
    ['contextWarnPct', '9', 10],
    ['contextWarnPct', '42.6', 43],
    ['contextWarnPct', 'abc', 50],
    ['keepWarmTier1Min', '0', 15],
    ['keepWarmTier2Min', '0', 10],
    ['keepWarmTier3Min', '0', 5],
    ['keepWarmTier1Min', '-3', 1],
    ['keepWarmTier3Min', '7', 7],
    ['keepWarmHours', '0.1', 0.25],
    ['keepWarmHours', '', 1],
    ['keepWarmHours', '2.5', 2.5],
    ['keepLastAi', '-4', 0],
    ['keepLastAi', '', 0],
    ['keepLastUser', '12', 12],
  ])('%s typed %j stores %d', (field, typed, stored) => {
    expect(storedNumber(field, typed)).toBe(stored);
  });
});

describe('cache dashboard', () => {
  const tiers = { keepWarmTier1Min: 15, keepWarmTier2Min: 10, keepWarmTier3Min: 5 };
  const segments = [
    { index: 0, role: 'system', estimatedTokenStart: 0, estimatedTokenEnd: 1000 },
    { index: 1, role: 'user', estimatedTokenStart: 1000, estimatedTokenEnd: 3000 },
    { index: 2, role: 'system', estimatedTokenStart: 3000, estimatedTokenEnd: 3500 },
  ];
  const sent = chatOf([reply({ promptTokens: 3500, cachedTokens: 1000 })], { lastApiAt: 0, lastApiDevice: 'me' });
  const figures = (now: number, rates = live({ inputUsdPerM: 3, cacheReadUsdPerM: 0.3 }), chat = sent) =>
    cacheFigures({ chat, model: 'x/m', deviceId: 'me', settings: tiers, traces: [{ id: 't', messageSegments: segments, cachedTokens: 1000 }], live: rates, now });

  it('a chat that never sent shows no requests yet, no bricks and "—" at full price', () => {
    const f = cacheFigures({ chat: chatOf([]), model: 'x/m', deviceId: 'me', settings: tiers, traces: [], live: undefined, now: 5 });
    expect(cacheStateText(f)).toBe('no requests yet');
    expect(f.bricks).toEqual([]);
    expect(cacheRows(f, 5).find((r) => r.label === 'Full price')?.value).toBe('—');
  });

  it('fresh: zones by the cached count, the countdown and the discounted rows', () => {
    const f = figures(14 * 60_000 + 55_000);
    expect(cacheStateText(f)).toBe('fresh · ~0:05 left');
    expect(f.bricks.map((b) => b.zone)).toEqual(['cached', 'written', 'tail']);
    expect(f.bricks[1].tip).toMatch(/^#1 user · ~2,000 tokens · cache block — discounted next send \(the last request wrote it/);
    const rows = cacheRows(f, 14 * 60_000 + 55_000);
    expect(rows.map((r) => [r.label, r.value, r.note])).toEqual([
      ['Discounted', '~3,000', 'estimated'],
      ['Full price', '500', undefined],
      ['Safe window', '~15 min', 'estimated · last send 14m ago'],
    ]);
  });

  it('cold: everything is the tail and nothing is discounted', () => {
    const f = figures(16 * 60_000);
    expect(cacheStateText(f)).toBe('cold');
    expect(f.bricks.every((b) => b.zone === 'tail')).toBe(true);
    expect(cacheRows(f, 16 * 60_000)[0]).toMatchObject({ value: '0', note: 'window passed' });
  });

  it.each([
    ['cheaper cached reads', { inputUsdPerM: 3, cacheReadUsdPerM: 0.3 }, 135],
    ['a free cache read', { inputUsdPerM: 3, cacheReadUsdPerM: 0 }, undefined],
    ['cached reads that cost as much as input', { inputUsdPerM: 3, cacheReadUsdPerM: 3 }, undefined],
    ['cached reads dearer than input', { inputUsdPerM: 3, cacheReadUsdPerM: 4 }, undefined],
  ])('keep-warm worth with %s', (_name, rates, worth) => {
    const big = chatOf([reply({ promptTokens: 50_000 })], { lastApiAt: 0, lastApiDevice: 'me' });
    expect(figures(60_000, live(rates), big).keepWarmWorth).toBe(worth);
  });

  it('names the cold extra with its keep-warm worth when it reaches a cent', () => {
    const big = chatOf([reply({ promptTokens: 50_000 })], { lastApiAt: 0, lastApiDevice: 'me' });
    expect(cacheRows(figures(60_000, live({}), big), 60_000).at(-1)?.label).toBe('Safe window');
    expect(cacheRows(figures(60_000, live({ inputUsdPerM: 3, cacheReadUsdPerM: 0.3 }), big), 60_000).at(-1)).toMatchObject({
      label: 'If it goes cold',
      value: '$0.135',
      note: 'keep-warm worth ≤ 135 min',
    });
  });

  it.each([
    [99_999, '0–100k tier'],
    [100_000, '100k–200k tier'],
    [200_000, '200k+ tier'],
  ])('%d prompt tokens are on the %s', (tokens, name) => {
    expect(tierName(tokens)).toBe(name);
  });
});

describe('last reply', () => {
  it('a mostly-thinking reply: a fast decode rate beside a high thinking share', () => {
    const m = reply({ genMs: 10_000, thinkingMs: 8_000, tokensOut: 300, ttftMs: 900, promptTokens: 2_000 });
    const speed = lastReplyRows(m, 8_000, [], undefined).find((r) => r.label === 'Speed');
    expect([speed?.value, speed?.note]).toEqual(['150.0 tok/s', 'first token 900ms']);
    const grid = performanceGrid(m, chatOf([m]));
    expect(grid.find((g) => g.label === 'Thinking share')?.value).toBe('80% of 10.0s');
    expect(grid.find((g) => g.label === 'Chat avg decode')?.value).toBe('150.0 tok/s (1 turn)');
    expect(lastReplyRows(m, 8_000, [], undefined)[0]).toMatchObject({ value: '2,000 / 8,000', note: '25% of window' });
  });

  it('the stall and recall figures are flagged', () => {
    const grid = performanceGrid(reply({ genMs: 5_000, maxGapMs: 3_200, recallPasses: 1, recallTokens: 900 }), chatOf([]));
    expect(grid.find((g) => g.label === 'Longest stall')).toMatchObject({ value: '3.2s', bad: true });
    expect(grid.find((g) => g.label === 'Recall overhead')).toMatchObject({ value: '1 pass · +900 tok', bad: true });
  });

  // The counts saved with the cost: the final call's. A reply's own counts also hold its earlier tool rounds.
  const basis = (prompt: number, completion: number, cached = 0) => ({ prompt, completion, cached, inputRate: 2, outputRate: 10, cacheRate: 0.5 });
  it.each([
    [
      'a saved cost above the token estimate, after tool rounds',
      reply({ promptTokens: 3_000, cachedTokens: 1_200, tokensOut: 300, costUsd: 0.004, costBasis: basis(1_000, 100, 400) }),
      ['cache $0.0002', 'in $0.0012', 'out + thinking $0.0010', 'Other / rate difference +$0.0016'],
    ],
    [
      'a saved cost below it: the difference shows negative, not as $0',
      reply({ promptTokens: 1_000, cachedTokens: 400, tokensOut: 100, costUsd: 0.001, costBasis: basis(1_000, 100, 400) }),
      ['cache $0.0002', 'in $0.0012', 'out + thinking $0.0010', 'Other / rate difference −$0.0014'],
    ],
    [
      'an estimated cost: no difference line; searches and extra calls',
      reply({ promptTokens: 10, tokensOut: 1, costUsd: 1, costEstimated: true, webSearchRequests: 2, extraCallsUsd: 0.02, costBasis: basis(10, 1) }),
      ['cache $0', 'in <$0.0001', 'out + thinking <$0.0001', 'Web: 2 searches', '+ calls $0.02'],
    ],
  ])('cost split: %s', (_name, m, texts) => {
    expect(costSplitItems(m, undefined)?.map((i) => i.text)).toEqual(texts);
  });

  it('no split without rates, and none for extra calls without saved rates', () => {
    expect(costSplitItems(reply({ promptTokens: 1, tokensOut: 1 }), undefined)).toBeUndefined();
    expect(costSplitItems(reply({ promptTokens: 1, tokensOut: 1, extraCallsUsd: 0.1 }), live({ inputUsdPerM: 1, outputUsdPerM: 1 }))).toBeUndefined();
  });
});

describe('live meter', () => {
  const gen = (extra: Partial<Generation>): Generation => ({ id: 'g', status: 'streaming', startedAt: 0, ...extra });
  it.each([
    ['before the first delta', gen({}), 5_000, 'streaming', '—'],
    ['a delta 1.5 s ago', gen({ firstDeltaAt: 500, lastDeltaAt: 1_000, text: 'x'.repeat(40) }), 2_500, 'streaming', '5.0 tok/s'],
    ['a delta 1.6 s ago', gen({ firstDeltaAt: 500, lastDeltaAt: 1_000, completionTokens: 20 }), 2_600, 'stalled 1.6s', '9.5 tok/s'],
    ['250 ms after the first delta', gen({ firstDeltaAt: 500, lastDeltaAt: 500, text: 'abcd' }), 750, 'streaming', '—'],
  ])('%s', (_name, g, now, state, speed) => {
    const meter = liveMeter(g, undefined, now);
    expect([meter.state, meter.speed]).toEqual([state, speed]);
  });

  it.each([
    ['a route that differs from the pin', 'Fireworks', { host: 'StreamLake', soft: false }, 'pinned StreamLake — MISMATCH', true],
    ['the pinned route', 'streamlake', { host: 'StreamLake', soft: false }, 'pinned StreamLake', false],
    ['no route yet', undefined, { host: 'StreamLake', soft: false }, 'pinned StreamLake', false],
    ['no pin', 'Fireworks', undefined, 'no pin — OpenRouter picks', false],
  ])('serving: %s', (_name, routeHost, pin, text, mismatch) => {
    const meter = liveMeter(gen({ head: 2, firstDeltaAt: 900, liveMaxGapMs: 2_100, ...(routeHost ? { routeHost } : {}) }), pin, 1_000);
    expect(meter.serving).toMatchObject({ pin: text, mismatch });
    expect(meter.heading).toBe('🟢 Live · head 2');
    expect(meter.latency).toEqual({ first: 'first token 900ms', gap: 'worst gap 2.1s', gapBad: true });
  });
});

describe('cold log and tabs', () => {
  it('shows the newest 30 entries newest first, with rounded ages', () => {
    const log = Array.from({ length: 40 }, (_, i) => ({ ts: i, kind: 'confirmed', detail: `d${i}`, chatId: 'c', chatTitle: '' }));
    expect(shownColdLog(log).map((e) => e.detail).slice(0, 2)).toEqual(['d39', 'd38']);
    expect(shownColdLog(log)).toHaveLength(30);
    expect([59_000, 90_000, 5_400_000, 36 * 3_600_000].map(ageText)).toEqual(['just now', '2m ago', '2h ago', '2d ago']);
  });

  it.each([
    ['the body top inside the view', 300, 340, 400, false],
    ['the body top above the view', 300, 300, 50, true],
    ['the body top within 24 px of the bottom', 300, 300, 590, true],
  ])('a switch corrects by the row shift: %s', (_name, before, after, bodyTop, reveal) => {
    expect(tabScroll(before, after, bodyTop, { top: 100, bottom: 600 })).toEqual({ shift: after - before, reveal });
  });
});

