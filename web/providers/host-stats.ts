// OpenRouter's per-host figures for a model (price, cache price, latency,
// throughput, uptime), kept 24 hours in memory and local storage, and the host
// preferences that pin one host per model from them.

import { MODEL_CATALOG, isOpenRouterModel, unroutableHostReason } from '../models/catalogue';
import { asNumber, asObject, asText, perMillion, withoutUndefined } from './json-read';
import { openRouterBase, openRouterFrontendBase } from './provider-hosts';
import { openRouterTransport } from './transport';

export interface HostStat {
  provider: string;
  inUsdPerM?: number;
  outUsdPerM?: number;
  cacheReadUsdPerM?: number;
  latencyMs?: number;
  throughputTps?: number;
  uptimePct?: number;
  quantization?: string;
  contextTokens?: number;
}

export const HOST_STATS_TTL_MS = 86_400_000;
export const UPTIME_FLOOR_PCT = 95;
const STORAGE_PREFIX = 'lumaro:provider-stats:v1:';

interface Entry {
  at: number;
  data: HostStat[];
}

function permaslugOf(endpoints: unknown[]): string | undefined {
  for (const e of endpoints) {
    const name = asText(asObject(e)?.name);
    if (name?.includes('|')) return name.split('|')[1].trim();
  }
  return undefined;
}

export async function fetchHostStats(modelId: string): Promise<HostStat[]> {
  try {
    const doFetch = await openRouterTransport();
    const listed = await doFetch(`${openRouterBase()}/models/${modelId}/endpoints`);
    if (!listed.ok) return [];
    const endpoints = asObject(asObject(await listed.json())?.data)?.endpoints;
    if (!Array.isArray(endpoints)) return [];
    const permaslug = permaslugOf(endpoints);
    if (!permaslug) return [];
    const uptime = new Map<string, number>();
    for (const e of endpoints) {
      const o = asObject(e);
      const name = asText(o?.provider_name);
      const up = asNumber(o?.uptime_last_30m);
      if (name && up !== undefined) uptime.set(name, up);
    }
    const res = await doFetch(`${openRouterFrontendBase()}/stats/endpoint?permaslug=${encodeURIComponent(permaslug)}&variant=standard`);
    if (!res.ok) return [];
    const data = asObject(await res.json())?.data;
    const stats: HostStat[] = [];
    for (const item of Array.isArray(data) ? data : []) {
      const o = asObject(item);
      const name = asText(o?.provider_name);
      if (!o || !name || stats.some((s) => s.provider === name)) continue;
      const pricing = asObject(o.pricing) ?? {};
      const figures = asObject(o.stats) ?? {};
      const stat: HostStat = {
        provider: name,
        outUsdPerM: perMillion(pricing.completion),
        inUsdPerM: perMillion(pricing.prompt),
        cacheReadUsdPerM: perMillion(pricing.input_cache_read),
        latencyMs: asNumber(figures.p50_latency),
        throughputTps: asNumber(figures.p50_throughput),
        uptimePct: uptime.get(name),
        quantization: asText(o.quantization),
        contextTokens: asNumber(o.context_length),
      };
      stats.push(withoutUndefined(stat));
    }
    return stats;
  } catch {
    return [];
  }
}

const memory = new Map<string, Entry>();
const fetching = new Map<string, Promise<HostStat[]>>();
const lastAttempt = new Map<string, number>();

function storedEntry(modelId: string): Entry | undefined {
  try {
    const text = globalThis.localStorage?.getItem(STORAGE_PREFIX + modelId);
    if (!text) return undefined;
    const e = JSON.parse(text) as Partial<Entry>;
    const valid =
      typeof e.at === 'number' && Number.isFinite(e.at) && Array.isArray(e.data) && e.data.length > 0 &&
      e.data.every((h) => typeof asObject(h)?.provider === 'string');
    return valid ? (e as Entry) : undefined;
  } catch {
    return undefined;
  }
}

function store(modelId: string, entry: Entry): void {
  try {
    globalThis.localStorage?.setItem(STORAGE_PREFIX + modelId, JSON.stringify(entry));
  } catch {
    // a browser that refuses storage keeps the cache in memory only
  }
}

/** Never fails; empty when nothing is known. A model that could not be fetched is not asked again for a day unless forced. */
export function getHostStats(modelId: string, now = Date.now(), force = false): Promise<HostStat[]> {
  let entry = memory.get(modelId);
  if (!entry) {
    entry = storedEntry(modelId);
    if (entry) memory.set(modelId, entry);
  }
  if (!force && entry && now - entry.at < HOST_STATS_TTL_MS) return Promise.resolve(entry.data);
  const attempted = lastAttempt.get(modelId);
  if (!force && !fetching.has(modelId) && attempted !== undefined && now - attempted < HOST_STATS_TTL_MS) {
    return Promise.resolve(entry?.data ?? []);
  }
  let pending = fetching.get(modelId);
  if (!pending) {
    lastAttempt.set(modelId, now);
    const previous = entry;
    pending = fetchHostStats(modelId)
      .then((data) => {
        if (!data.length) return memory.get(modelId)?.data ?? previous?.data ?? [];
        const fresh = { at: now, data };
        memory.set(modelId, fresh);
        store(modelId, fresh);
        return data;
      })
      .finally(() => fetching.delete(modelId));
    fetching.set(modelId, pending);
  }
  if (!force && entry) return Promise.resolve(entry.data);
  return pending;
}

/** Forgets the in-memory caches (tests). */
export function clearHostStatsMemory(): void {
  memory.clear();
  fetching.clear();
  lastAttempt.clear();
}

export function sameHost(a: string, b: string): boolean {
  const norm = (s: string) => s.toLowerCase().replace(/[^a-z0-9]/g, '');
  return norm(a) === norm(b);
}

export function isEligibleHost(modelId: string, h: HostStat): boolean {
  return h.uptimePct !== undefined && h.uptimePct >= UPTIME_FLOOR_PCT && unroutableHostReason(modelId, h.provider) === undefined;
}

export function averageThroughput(stats: readonly HostStat[]): { value?: number; count: number; total: number } {
  const readings = stats.map((s) => s.throughputTps).filter((t): t is number => t !== undefined && Number.isFinite(t) && t > 0);
  const value = readings.length ? readings.reduce((a, b) => a + b, 0) / readings.length : undefined;
  return { ...(value !== undefined ? { value } : {}), count: readings.length, total: stats.length };
}

export type HostPreset = 'default' | 'price' | 'throughput';

/** The host a preset pins from a model's statistics: the cheapest output price or the highest throughput among eligible hosts. */
export function presetHost(modelId: string, stats: readonly HostStat[], preset: 'price' | 'throughput'): string | undefined {
  let best: HostStat | undefined;
  for (const h of stats) {
    if (!isEligibleHost(modelId, h)) continue;
    if (preset === 'price') {
      if (h.outUsdPerM !== undefined && (!best || h.outUsdPerM < best.outUsdPerM!)) best = h;
    } else if (h.throughputTps !== undefined && (!best || h.throughputTps > best.throughputTps!)) {
      best = h;
    }
  }
  return best?.provider;
}

export const OPENROUTER_CATALOG_IDS = MODEL_CATALOG.filter((m) => isOpenRouterModel(m.id)).map((m) => m.id);

let presetRun = 0;

/** Makes any running preset application stop before it pins anything more. */
export function cancelHostPreset(): void {
  presetRun++;
}

/** Applies a host preference to every OpenRouter catalogue model; resolves true unless a newer call superseded it. */
export async function applyHostPreset(
  preset: HostPreset,
  setPreference: (p: HostPreset) => void,
  pinHost: (modelId: string, host: string | undefined) => void,
): Promise<boolean> {
  const run = ++presetRun;
  setPreference(preset);
  if (preset === 'default') {
    for (const id of OPENROUTER_CATALOG_IDS) pinHost(id, undefined);
    return true;
  }
  await Promise.all(
    OPENROUTER_CATALOG_IDS.map(async (id) => {
      const stats = await getHostStats(id);
      if (run !== presetRun) return;
      const host = presetHost(id, stats, preset);
      if (host) pinHost(id, host);
    }),
  );
  return run === presetRun;
}
