import { afterEach, describe, expect, it } from 'vitest';
import { OPENROUTER_CATALOG_IDS, applyHostPreset, averageThroughput, clearHostStatsMemory, fetchHostStats, getHostStats, presetHost, sameHost } from './host-stats';
import { useFakeProviders } from './test-fakes';

const { openrouter } = useFakeProviders('openrouter');
afterEach(() => {
  clearHostStatsMemory();
  localStorage.clear();
});

const HOUR = 3_600_000;
const requests = async () => (await openrouter.log()).length;

describe('host statistics', () => {
  it('joins the endpoint list (uptime) with the statistics (prices, latency, throughput), skipping repeated hosts', async () => {
    const stats = await fetchHostStats('z-ai/glm-5.2');
    expect(stats.map((s) => s.provider)).toEqual(['Z.AI', 'StreamLake', 'DeepInfra', 'Chutes', 'Parasail', 'Novita']);
    expect(stats[0]).toMatchObject({ latencyMs: 900, throughputTps: 55, uptimePct: 99.2, quantization: 'fp8', contextTokens: 131072 });
    expect(stats[0].outUsdPerM).toBeCloseTo(2.2, 9);
    expect(stats[5].uptimePct).toBeUndefined();
    const [, statsCall] = await openrouter.log();
    expect(statsCall.query).toEqual({ permaslug: 'z-ai/glm-5.2-20260901', variant: 'standard' });
  });

  it('a model without a permaslug gets nothing and is not asked again for a day unless forced', async () => {
    const now = 1_000_000_000;
    expect(await getHostStats('fake/no-permaslug', now)).toEqual([]);
    expect(await getHostStats('fake/no-permaslug', now + 23 * HOUR)).toEqual([]);
    expect(await requests()).toBe(1);
    await getHostStats('fake/no-permaslug', now + 23 * HOUR, true);
    expect(await requests()).toBe(2);
  });

  it('a stored entry of 23 hours is used without a request; one of 25 hours is returned at once and refreshed', async () => {
    const now = Date.now();
    const old = [{ provider: 'Stored' }];
    localStorage.setItem('lumaro:provider-stats:v1:z-ai/glm-5.3', JSON.stringify({ at: now - 23 * HOUR, data: old }));
    expect(await getHostStats('z-ai/glm-5.3', now)).toEqual(old);
    expect(await requests()).toBe(0);
    clearHostStatsMemory();
    localStorage.setItem('lumaro:provider-stats:v1:z-ai/glm-5.3', JSON.stringify({ at: now - 25 * HOUR, data: old }));
    expect(await getHostStats('z-ai/glm-5.3', now)).toEqual(old);
    const fresh = await getHostStats('z-ai/glm-5.3', now, true);
    expect(fresh[0].provider).toBe('Z.AI');
    expect(JSON.parse(localStorage.getItem('lumaro:provider-stats:v1:z-ai/glm-5.3')!).at).toBe(now);
    expect(await requests()).toBe(2); // the forced call shared the background refresh
  });

  it('ignores a stored entry that is not a valid list of hosts', async () => {
    localStorage.setItem('lumaro:provider-stats:v1:z-ai/glm-5.3', JSON.stringify({ at: Date.now(), data: [{ name: 'x' }] }));
    expect((await getHostStats('z-ai/glm-5.3'))[0].provider).toBe('Z.AI');
  });
});

describe('host presets', () => {
  async function apply(preset: 'price' | 'throughput' | 'default', pins: Map<string, string | undefined>, prefs: string[]) {
    return applyHostPreset(preset, (p) => prefs.push(p), (id, host) => pins.set(id, host));
  }

  it('"Cheapest" pins the cheapest host at 95 % uptime or more, never one OpenRouter cannot route to', async () => {
    const pins = new Map<string, string | undefined>();
    expect(await apply('price', pins, [])).toBe(true);
    expect(pins.get('z-ai/glm-5.2')).toBe('DeepInfra'); // Parasail (80 %) and Chutes (94 %) are cheaper
    expect(pins.size).toBe(OPENROUTER_CATALOG_IDS.length);
  });

  it('"Fastest" then "Cheapest" in quick succession keeps only the "Cheapest" pins', async () => {
    const pins = new Map<string, string | undefined>();
    const prefs: string[] = [];
    const fastest = apply('throughput', pins, prefs);
    const cheapest = apply('price', pins, prefs);
    expect(await fastest).toBe(false);
    expect(await cheapest).toBe(true);
    expect(prefs).toEqual(['throughput', 'price']);
    expect(new Set(pins.values())).toEqual(new Set(['DeepInfra']));
  });

  it('"Default" unpins every OpenRouter model', async () => {
    const pins = new Map<string, string | undefined>();
    await apply('default', pins, []);
    expect([...pins.values()].every((h) => h === undefined)).toBe(true);
    expect(await requests()).toBe(0);
  });

  it('"Fastest" and "Cheapest" keep the first host in statistics order on a tie', () => {
    const hosts = [
      { provider: 'Chutes', uptimePct: 99, throughputTps: 80, outUsdPerM: 2 },
      { provider: 'Z.AI', uptimePct: 99, throughputTps: 90, outUsdPerM: 1 },
      { provider: 'DeepInfra', uptimePct: 99, throughputTps: 90, outUsdPerM: 1 },
    ];
    expect(presetHost('z-ai/glm-5.2', hosts, 'throughput')).toBe('Z.AI');
    expect(presetHost('z-ai/glm-5.2', hosts, 'price')).toBe('Z.AI');
  });

  it('sameHost and averageThroughput', () => {
    expect(sameHost('Z.AI', 'z-ai')).toBe(true);
    expect(sameHost('Z.AI', 'xai')).toBe(false);
    expect(averageThroughput([{ provider: 'a', throughputTps: 10 }, { provider: 'b', throughputTps: 0 }, { provider: 'c', throughputTps: 30 }, { provider: 'd' }]))
      .toEqual({ value: 20, count: 2, total: 4 });
    expect(averageThroughput([])).toEqual({ count: 0, total: 0 });
  });
});
