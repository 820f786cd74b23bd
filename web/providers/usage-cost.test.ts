import { describe, expect, it } from 'vitest';
import type { LiveModel } from '../models/catalogue';
import { applyManualBudget, ensurePrimaryKey, keyAllowanceRemaining, losesProviderKey, replaceSavedKey, type SavedProviderKey } from './saved-keys';
import { costBreakdown, estimateCostUsd, messageCostUsd } from './usage-cost';

const live: LiveModel = { id: 'glm-5.3-flash-uncensored', name: '', description: '', inputUsdPerM: 2, outputUsdPerM: 10, cacheReadUsdPerM: 0.5 };

describe('cost estimates', () => {
  it('prices prompt, cached and completion tokens; cached is clamped to the prompt', () => {
    expect(estimateCostUsd({ promptTokens: 1000, completionTokens: 100, cachedTokens: 400 }, live)).toBeCloseTo((600 * 2 + 400 * 0.5 + 100 * 10) / 1e6, 12);
    expect(estimateCostUsd({ promptTokens: 10, completionTokens: 0, cachedTokens: 99 }, live)).toBeCloseTo((10 * 0.5) / 1e6, 12);
    // Without a cache-read price, cached tokens cost what input tokens cost.
    expect(estimateCostUsd({ promptTokens: 1000, completionTokens: 100, cachedTokens: 400 }, { ...live, cacheReadUsdPerM: undefined })).toBeCloseTo((1000 * 2 + 100 * 10) / 1e6, 12);
    expect(estimateCostUsd({ promptTokens: 10, completionTokens: 1 }, { ...live, cacheReadUsdPerM: undefined, outputUsdPerM: undefined })).toBeUndefined();
    expect(estimateCostUsd({ completionTokens: 1 }, live)).toBeUndefined();
  });

  it('messageCostUsd: a stored cost wins; only Routeway replies are estimated, never team or recall runs', () => {
    const reply = { role: 'assistant', model: 'glm-5.3-flash-uncensored', promptTokens: 1000, tokensOut: 50, tokensThinking: 50, extraCallsUsd: 0.01 };
    expect(messageCostUsd(reply, [live])).toBeCloseTo(0.01 + (2000 + 1000) / 1e6, 12);
    expect(messageCostUsd({ ...reply, costUsd: 0.5 }, [live])).toBe(0.5);
    expect(messageCostUsd({ ...reply, model: 'gemma-4-uncensored' }, [live])).toBeUndefined();
    expect(messageCostUsd({ ...reply, turboRun: {} }, [live])).toBeUndefined();
    expect(messageCostUsd(reply, [])).toBeUndefined();
  });

  it('costBreakdown splits cache, input, output, extra calls and the provider difference', () => {
    const b = costBreakdown({ role: 'assistant', costUsd: 0.02, costBasis: { prompt: 1000, completion: 100, cached: 400, inputRate: 2, outputRate: 10, cacheRate: 0.5 }, extraCallsUsd: 0.001 }, undefined)!;
    expect(b.cache).toBeCloseTo(0.0002, 12);
    expect(b.in).toBeCloseTo(0.0012, 12);
    expect(b.out).toBeCloseTo(0.001, 12);
    expect(b.other).toBeCloseTo(0.02 - 0.0002 - 0.0012 - 0.001 - 0.001, 12);
    const noCachePrice = costBreakdown({ role: 'assistant', promptTokens: 1000, cachedTokens: 400, tokensOut: 100 }, { ...live, cacheReadUsdPerM: undefined })!;
    expect([noCachePrice.cache, noCachePrice.in]).toEqual([(400 * 2) / 1e6, (600 * 2) / 1e6]);
    expect(costBreakdown({ role: 'assistant', extraCallsUsd: 0.1, promptTokens: 1, tokensOut: 1 }, live)).toBeUndefined();
    expect(costBreakdown({ role: 'assistant', promptTokens: 1000, tokensOut: 100, costUsd: 1, costEstimated: true }, live)).not.toHaveProperty('other');
    expect(costBreakdown({ role: 'assistant', promptTokens: 1000 }, live)).toBeUndefined();
    // The counts saved with the cost come first: the reply's own counts also hold
    // the earlier tool rounds, which the extra calls already pay for.
    const rounds = costBreakdown({
      role: 'assistant', promptTokens: 3_000_000, cachedTokens: 1_200_000, tokensOut: 300_000, tokensThinking: 300_000, costUsd: 4.5, extraCallsUsd: 0.5,
      costBasis: { prompt: 1_000_000, completion: 200_000, cached: 400_000, inputRate: 2, outputRate: 10, cacheRate: 0.5 },
    }, undefined)!;
    expect([rounds.cache, rounds.in, rounds.out, rounds.extra]).toEqual([0.2, 1.2, 2, 0.5]);
    expect(rounds.other).toBeCloseTo(0.6);
    // Without saved counts the reply's own give the split.
    const own = costBreakdown({ role: 'assistant', promptTokens: 1_000_000, cachedTokens: 400_000, tokensOut: 100_000, tokensThinking: 100_000, costUsd: 4 }, live)!;
    expect(own.in + own.cache + own.out).toBeCloseTo(estimateCostUsd({ promptTokens: 1_000_000, cachedTokens: 400_000, completionTokens: 200_000 }, live)!, 12);
  });
});

describe('saved keys', () => {
  const card: SavedProviderKey = { id: 'c1', provider: 'openrouterApiKey', name: 'Work', key: 'k1', createdAt: 100 };

  it('manual budget: 10 with 4 left and charges of 0.5 and 0.25 after it leaves 3.25; earlier charges do not count', () => {
    const budgeted = applyManualBudget(card, '10', '4', 1000) as SavedProviderKey;
    const charged = { ...budgeted, usageCharges: { a: { usd: 0.5, at: 1001 }, b: { usd: 0.25, at: 2000 }, old: { usd: 3, at: 999 }, bad: { usd: -1, at: 3000 } } };
    expect(keyAllowanceRemaining(charged)).toBeCloseTo(3.25, 12);
    expect(applyManualBudget(card, '4', '10', 0)).toBe('Budget max must be at least the budget left.');
    expect(applyManualBudget(card, '', '1', 0)).toBe('Enter both amounts.');
    expect(keyAllowanceRemaining(card)).toBeUndefined();
    expect(keyAllowanceRemaining({ ...card, budget: 1, spent: 2 })).toBeUndefined();
  });

  it('replacing a key twice keeps both earlier keys archived; restoring one archives the current key', () => {
    let n = 0;
    const id = () => `a${++n}`;
    const twice = replaceSavedKey(replaceSavedKey(card, 'k2', 200, id), 'k3', 300, id);
    expect(twice).toMatchObject({ key: 'k3', createdAt: 300, archived: [{ id: 'a1', key: 'k1', savedAt: 100 }, { id: 'a2', key: 'k2', savedAt: 200 }] });
    const restored = replaceSavedKey(twice, 'k1', 400, id);
    expect(restored.archived!.map((a) => a.key)).toEqual(['k2', 'k3']);
    expect(replaceSavedKey(card, '  ', 1)).toBe(card);
  });

  it('ensurePrimaryKey and losesProviderKey', () => {
    expect(ensurePrimaryKey([], 'apiKey', ' v1 ')).toEqual([{ id: 'existing-apiKey', provider: 'apiKey', name: 'Primary key', key: 'v1' }]);
    expect(ensurePrimaryKey([card], 'openrouterApiKey', 'k1')).toEqual([card]);
    expect(losesProviderKey({ apiKey: 'x' }, { apiKey: '' })).toBe(true);
    expect(losesProviderKey({ apiKey: '' }, {})).toBe(false);
  });
});
