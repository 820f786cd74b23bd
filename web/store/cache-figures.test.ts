import { describe, expect, it } from 'vitest';
import type { Conversation, Message } from '../storage/records';
import {
  cacheRemaining, chatAvgDecode, coldExtra, decodeRate, duration, keepWarmWorth, lastPrompt, lastSend, segmentZones, ttlMin, zoneSums,
} from './cache-figures';

const reply = (extra: Partial<Message>): Message => ({ id: 'r', role: 'assistant', content: '', ...extra });
const chat = (messages: Message[], extra: Partial<Conversation> = {}): Conversation => ({ id: 'c', title: '', mode: 'single', messages, createdAt: 0, updatedAt: 0, ...extra });
const tiers = { keepWarmTier1Min: 5, keepWarmTier2Min: 4, keepWarmTier3Min: 3 };

describe('cache timing', () => {
  it('the last prompt skips pings and replies without a size', () => {
    const c = chat([reply({ promptTokens: 1000, cachedTokens: 250 }), reply({ promptTokens: 9, ping: true }), reply({})]);
    expect(lastPrompt(c)).toEqual({ tokens: 1000, cachedPct: 25 });
    expect(lastPrompt(chat([]))).toBeUndefined();
  });

  it.each([
    ['an uncatalogued model, small prompt', 'x/unknown', 1_000, 5],
    ['from 100,000 tokens', 'x/unknown', 100_000, 4],
    ['from 200,000 tokens', 'x/unknown', 200_000, 3],
  ])('ttl: %s', (_name, model, tokens, minutes) => {
    expect(ttlMin(model, tokens, tiers)).toEqual({ minutes, measured: false });
  });

  it('last send: this device only, else the latest reply start of chats that carry no device', () => {
    expect(lastSend(chat([], { lastApiAt: 50, lastApiDevice: 'me' }), 'me')).toBe(50);
    expect(lastSend(chat([], { lastApiAt: 50, lastApiDevice: 'other' }), 'me')).toBeUndefined();
    expect(lastSend(chat([reply({ startedAt: 7 }), reply({ startedAt: 9, ping: true })]), 'me')).toBe(7);
    expect(cacheRemaining(0, 0.5, 30_000)).toBe(30_000);
    expect(cacheRemaining(undefined, 5, 0)).toBeUndefined();
    expect(coldExtra({ id: 'm', name: '', description: '', inputUsdPerM: 3, cacheReadUsdPerM: 0.3 }, 1_000_000)).toBeCloseTo(2.7);
    expect(coldExtra({ id: 'm', name: '', description: '', inputUsdPerM: 3 }, 10)).toBeUndefined();
  });
});

describe('cache zones', () => {
  const segments = [
    { role: 'system', estimatedTokenStart: 0, estimatedTokenEnd: 100 },
    { role: 'user', estimatedTokenStart: 100, estimatedTokenEnd: 300 },
    { role: 'assistant', estimatedTokenStart: 300, estimatedTokenEnd: 400 },
    { role: 'system', estimatedTokenStart: 400, estimatedTokenEnd: 450 },
  ];
  it('fresh: cached up to the cached tokens, written after, trailing system text is the tail', () => {
    const zones = segmentZones(segments, 300, true);
    expect(zones).toEqual(['cached', 'cached', 'written', 'tail']);
    expect(zoneSums(segments, zones)).toEqual({ read: 300, written: 100, free: 50, inCache: 400 });
  });
  it('cold: everything is the tail', () => {
    expect(segmentZones(segments, 300, false)).toEqual(['tail', 'tail', 'tail', 'tail']);
  });
});

describe('speed and cost', () => {
  it('decode rate leaves thinking out and needs more than 200 ms of text', () => {
    expect(decodeRate(reply({ genMs: 3000, thinkingMs: 1000, tokensOut: 100 }))).toBe(50);
    expect(decodeRate(reply({ genMs: 300, thinkingMs: 150, tokensOut: 100 }))).toBeUndefined();
    expect(chatAvgDecode(chat([reply({ genMs: 2000, tokensOut: 100 }), reply({ genMs: 1000, tokensOut: 100 }), reply({})]))).toEqual({ rate: 75, count: 2 });
    expect([duration(undefined), duration(450), duration(1234)]).toEqual(['—', '450ms', '1.2s']);
    expect(keepWarmWorth(5, 3, 0.3)).toBe(45);
  });
});
