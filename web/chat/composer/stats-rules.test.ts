import { describe, expect, it } from 'vitest';
import type { Conversation, Message } from '../../storage/records';
import { DEFAULT_SETTINGS } from '../../storage/settings';
import { artifactPromptParts } from '../artifacts/reply-artifacts';
import { estimatePrompt } from '../generation/prompt-estimate';
import { chatDocumentSplit } from '../generation/reference-documents';
import { cacheChipText, cacheRowFigures, contextFill, countdown, otherWarmModels, shownCacheWarning } from './stats-rules';

const reply = (extra: Partial<Message>): Message => ({ id: 'r', role: 'assistant', content: 'x', ...extra });
const chat = (messages: Message[], extra: Partial<Conversation> = {}): Conversation => ({ id: 'c', title: '', mode: 'single', messages, createdAt: 0, updatedAt: 0, ...extra });
const T = DEFAULT_SETTINGS; // tiers 15 / 10 / 5 minutes
const MODEL = 'z-ai/glm-5.2';
const MIN = 60_000;

describe('the cache row', () => {
  const sent = chat([reply({ promptTokens: 40_000, cachedTokens: 30_000, startedAt: 0 })], { lastApiAt: 0, lastApiDevice: 'me' });

  it.each([
    ['fresh, with the last reply\'s share', sent, 5 * MIN + 7_000, '⚡ cache ~9:53 · last reply 75% cached'],
    ['expired with a known share', sent, 20 * MIN, '⚡ likely cold now · last reply 75% cached'],
    ['expired, share unknown', chat([reply({ promptTokens: 40_000, startedAt: 0 })], { lastApiAt: 0, lastApiDevice: 'me' }), 20 * MIN, '⚡ cache cold'],
    ['compacted since the last reply', { ...sent, compactedAt: 10 }, MIN, '⚡ cache ~14:00 · compacted: next reply re-reads part of the prompt'],
  ])('%s', (_name, c, now, text) => expect(cacheChipText(cacheRowFigures(c, MODEL, 'me', T, undefined, now)!)).toBe(text));

  it('is not shown when the last send came from another device, or without a prompt size', () => {
    expect(cacheRowFigures({ ...sent, lastApiDevice: 'other' }, MODEL, 'me', T, undefined, 0)).toBeUndefined();
    expect(cacheRowFigures(chat([reply({})], { lastApiAt: 0, lastApiDevice: 'me' }), MODEL, 'me', T, undefined, 0)).toBeUndefined();
  });

  it('prices a cold cache from the live rates', () => {
    const live = { id: MODEL, inputUsdPerM: 1, cacheReadUsdPerM: 0.1 } as never;
    expect(cacheRowFigures(sent, MODEL, 'me', T, live, 0)!.coldExtra).toBeCloseTo(0.036);
  });

  it('lists the other models still warm on this device, longest first', () => {
    const c = { ...sent, modelCache: { [MODEL]: { at: 0 }, a: { at: 0, device: 'me' }, b: { at: 5 * MIN }, away: { at: 5 * MIN, device: 'other' }, old: { at: -30 * MIN } } };
    expect(otherWarmModels(c, MODEL, 'me', T, 10 * MIN).map((m) => [m.model, countdown(m.left)])).toEqual([['b', '10:00'], ['a', '5:00']]);
  });
});

describe('the cache-miss warning', () => {
  it('shows the newest warning until it is dismissed; a newer warning shows again', () => {
    const messages = [reply({ id: 'a', cacheWarn: 'first' }), reply({ id: 'b' })];
    expect(shownCacheWarning(messages, [])?.id).toBe('a');
    expect(shownCacheWarning(messages, ['a'])).toBeUndefined();
    expect(shownCacheWarning([...messages, reply({ id: 'c', cacheWarn: 'again' })], ['a'])?.cacheWarn).toBe('again');
  });
});

describe('the context fill', () => {
  it('counts the reference documents in full and the artifact instruction the request carries', () => {
    // A 9,900-token document in a 16,000-token window: the warning at 50 % must see it.
    const doc = { id: 'd', name: 'Harbour notes', content: 'x'.repeat(39_600) };
    const withDoc = chat([], { artifacts: [doc] });
    const fill = (c: Conversation, settings = T) => contextFill(c, settings, chatDocumentSplit({ folders: [], conversations: [c] }, c, settings), 'Hi', 16_000)!;
    expect(fill(withDoc).tokens).toBeGreaterThan(9_900);
    expect(fill(withDoc).pct).toBeGreaterThanOrEqual(62);
    const bare = fill(chat([]));
    const noArtifacts = fill(chat([]), { ...T, artifactsEnabled: false });
    expect(bare.tokens).toBeGreaterThan(noArtifacts.tokens + 100);
    expect(fill(withDoc, { ...T, primaryArtifacts: false }).tokens).toBe(bare.tokens);
  });

  // The chat's part is counted once and a draft adds its length: that must be the estimate of the request with the draft in it.
  const harbour = { id: 'h', name: 'Harbour', content: 'docks '.repeat(50), onDemand: true };
  it.each<[string, Conversation]>([
    ['a plain chat', chat([{ id: 'q', role: 'user', content: 'q' }, reply({})])],
    ['a summary, attachments and an empty reply', chat([{ id: 'q', role: 'user', content: 'q', attachmentsText: '\n[file a.txt]' }, reply({ content: '' })], { summary: 'Before: a plan.' })],
    ['a recall at the edge of its turns', chat([{ id: 'q', role: 'user', content: 'q' }, reply({}), { id: 'q2', role: 'user', content: 'q2' }, reply({ id: 'r2' })], { artifacts: [harbour], recalled: [{ id: 'h', turn: 0 }] })],
  ])('with %s, for any draft, is the estimate of the request that carries it', (_n, c) => {
    const documents = chatDocumentSplit({ folders: [], conversations: [c] }, c, T);
    for (const draft of ['', 'Hi', 'a\n\nb  ', '<recall>Harbour</recall>', 'ü'.repeat(1_001)]) {
      const next = { ...c, messages: [...c.messages, { id: '', role: 'user' as const, content: draft }] };
      const whole = estimatePrompt(next, T, { takesImages: false, documents, parts: artifactPromptParts(next, T, {}) });
      expect(contextFill(c, T, documents, draft, 16_000)!.tokens, JSON.stringify(draft)).toBe(whole);
    }
  });
});
