import { describe, expect, it } from 'vitest';
import type { LiveModel } from '../models/catalogue';
import type { HostStat } from '../providers/host-stats';
import { NO_FILTERS, displayedPrice, hostCells, hostTable, nextHostSort, noMatchText, pickerRows, releasedText, statsAgeText } from './picker-rows';

const live = (id: string, extra: Partial<LiveModel> = {}): LiveModel => ({ id, name: id, description: '', ...extra });
const base = { liveModels: [] as LiveModel[], favorites: [] as string[], search: '', filters: NO_FILTERS, preference: 'custom', priceKind: 'out' as const, hostStats: () => undefined };

describe('picker rows', () => {
  it('favourites first in catalogue order, then provider, family, price highest first, unpriced last', () => {
    const rows = pickerRows({
      ...base,
      favorites: ['gemma-4-uncensored', 'openai/gpt-5.6-sol'],
      liveModels: [live('openai/gpt-5.6-luna', { outputUsdPerM: 2 }), live('openai/gpt-5.6-luna-pro', { outputUsdPerM: 120 }), live('openai/gpt-6-astra', { outputUsdPerM: 16 })],
    });
    const ids = rows.map((r) => r.model.id);
    expect(ids.slice(0, 2)).toEqual(['openai/gpt-5.6-sol', 'gemma-4-uncensored']);
    expect(rows[0].headers).toEqual(['Favorites']);
    expect(rows[2]).toMatchObject({ headers: ['OpenRouter', 'Aion-3.0'], afterFavorites: true });
    const gpt = ids.slice(2).filter((id) => id.startsWith('openai/'));
    expect(gpt).toEqual(['openai/gpt-5.6-luna-pro', 'openai/gpt-6-astra', 'openai/gpt-5.6-luna']); // one family, priced highest first
    const providersInOrder = rows.slice(2).flatMap((r) => r.headers.filter((h) => ['OpenRouter', 'Venice', 'Routeway'].includes(h)));
    expect(providersInOrder).toEqual(['OpenRouter', 'Venice', 'Routeway']);
  });

  it('search "glm" with "Without vision" keeps GLM models whose live entry reports no vision; unknown does not match', () => {
    const rows = pickerRows({
      ...base,
      search: 'GLM',
      filters: { ...NO_FILTERS, withoutVision: true },
      liveModels: [live('z-ai/glm-5.2', { supportsVision: false }), live('z-ai/glm-5.3-flash', { supportsVision: true }), live('glm-5.3-flash-uncensored', { supportsVision: false })],
    });
    expect(rows.map((r) => r.model.id)).toEqual(['z-ai/glm-5.2', 'glm-5.3-flash-uncensored']);
    expect(noMatchText('zzz', { ...NO_FILTERS, minContext: 32_000 })).toBe('No models match these filters: “zzz”');
    expect(noMatchText('', NO_FILTERS)).toBe('No models match.');
  });

  it.each([
    [128_000, true],
    [127_999, false],
  ])('the "128K" context filter at a %i-token window keeps it: %s', (contextTokens, kept) => {
    const rows = pickerRows({ ...base, search: 'z-ai/glm-5.2', filters: { ...NO_FILTERS, minContext: 128_000 }, liveModels: [live('z-ai/glm-5.2', { contextTokens })] });
    expect(rows.some((r) => r.model.id === 'z-ai/glm-5.2')).toBe(kept);
  });

  it('under "default" an OpenRouter price is the default host’s, else the cheapest host’s, else the list’s', () => {
    const hosts: HostStat[] = [{ provider: 'Chutes', outUsdPerM: 1 }, { provider: 'Z.AI', outUsdPerM: 3 }];
    const l = live('z-ai/glm-5.2', { outputUsdPerM: 2.2 });
    expect(displayedPrice('z-ai/glm-5.2', l, 'default', hosts, 'out')).toBe(3);
    expect(displayedPrice('z-ai/glm-5.2', l, 'default', [hosts[0]], 'out')).toBe(1);
    expect(displayedPrice('z-ai/glm-5.2', l, 'default', [], 'out')).toBe(2.2);
    expect(displayedPrice('z-ai/glm-5.2', l, 'price', hosts, 'out')).toBe(2.2);
  });

  it('display texts', () => {
    expect(releasedText(1788220800)).toBe('Released 9/26');
    expect(releasedText(undefined)).toBe('—');
    expect([statsAgeText(42_000), statsAgeText(150_000)]).toEqual(['updated 42s ago', 'updated 3m ago']);
  });
});

describe('host table', () => {
  const stats: HostStat[] = [
    { provider: 'Fast', throughputTps: 100, uptimePct: 99, outUsdPerM: 3, inUsdPerM: 1.25, latencyMs: 1234 },
    { provider: 'Flaky', throughputTps: 300, uptimePct: 94, outUsdPerM: 0.5 },
    { provider: 'Unknown', throughputTps: 50, outUsdPerM: 0.4 },
    { provider: 'Cheap', throughputTps: 20, uptimePct: 95, outUsdPerM: 1 },
    { provider: 'NoPrice', uptimePct: 98 },
  ];

  it('hides hosts under 95 % or unknown, unless pinned; a pinned low-uptime host is active but cannot be pinned', () => {
    const t = hostTable('z-ai/glm-5.2', stats, { priceKind: 'out' });
    expect(t.rows.map((r) => r.stat.provider)).toEqual(['Fast', 'Cheap', 'NoPrice']);
    expect(t.hidden).toBe(2);
    const pinned = hostTable('z-ai/glm-5.2', stats, { priceKind: 'out', pinnedHost: 'flaky' });
    const row = pinned.rows.find((r) => r.stat.provider === 'Flaky')!;
    expect(row).toMatchObject({ pinned: true, canPin: false, reason: 'Host uptime is below 95% or unavailable. Choose a host with at least 95% uptime.' });
    expect(pinned.hidden).toBe(1);
  });

  it('orders by the preference, or a chosen column; missing values always last', () => {
    const byPrice = hostTable('m/x', stats, { priceKind: 'out', preference: 'price' }).rows.map((r) => r.stat.provider);
    expect(byPrice).toEqual(['Cheap', 'Fast', 'NoPrice']);
    const fastest = hostTable('m/x', stats, { priceKind: 'out', preference: 'throughput' }).rows.map((r) => r.stat.provider);
    expect(fastest).toEqual(['Fast', 'Cheap', 'NoPrice']);
    const desc = nextHostSort(nextHostSort(undefined, 'price'), 'price');
    expect(desc).toEqual({ field: 'price', direction: 'desc' });
    expect(hostTable('m/x', stats, { priceKind: 'out', sort: desc }).rows.map((r) => r.stat.provider)).toEqual(['Fast', 'Cheap', 'NoPrice']);
    expect(nextHostSort(undefined, 'uptime')).toEqual({ field: 'uptime', direction: 'desc' });
  });

  it('an unroutable host cannot be pinned; cells format as stated', () => {
    const t = hostTable('deepseek/deepseek-v4.1-flash', [{ provider: 'DeepSeek', uptimePct: 99.9 }], { priceKind: 'out' });
    expect(t.rows[0].canPin).toBe(false);
    expect(t.rows[0].reason).toMatch(/No endpoints found/);
    expect(hostCells(stats[0], 'in')).toEqual({ price: '$1.250', cache: '—', latency: '1.2s', tps: '100', uptime: '99.0%' });
    expect(hostCells(stats[0], 'out').price).toBe('$3.00');
  });
});
