// The model picker's rules: which rows it lists in what order under which
// headers, the price it shows, and the host comparison table. No React.

import {
  MODEL_CATALOG,
  PROVIDER_NAMES,
  catalogHostOf,
  isOpenRouterModel,
  modelFamilyLabel,
  modelVendor,
  providerOfModel,
  unroutableHostReason,
  type CatalogModel,
  type LiveModel,
  type ProviderId,
} from '../models/catalogue';
import { UPTIME_FLOOR_PCT, averageThroughput, sameHost, type HostStat } from '../providers/host-stats';
import { formatUsd } from '../models/model-format';

export type PriceKind = 'out' | 'in';

export interface PickerFilters {
  withoutVision: boolean;
  withoutReasoning: boolean;
  withoutTools: boolean;
  minContext: number;
}

export const NO_FILTERS: PickerFilters = { withoutVision: false, withoutReasoning: false, withoutTools: false, minContext: 0 };

export const MIN_CONTEXT_CHOICES: { label: string; value: number }[] = [
  { label: 'Any', value: 0 },
  { label: '32K', value: 32_000 },
  { label: '128K', value: 128_000 },
  { label: '256K', value: 256_000 },
  { label: '1M', value: 1_000_000 },
];

export const activeFilterCount = (f: PickerFilters) =>
  [f.withoutVision, f.withoutReasoning, f.withoutTools, f.minContext > 0].filter(Boolean).length;

const PROVIDER_ORDER: ProviderId[] = ['openrouter', 'venice', 'routeway'];

/** The host a model is served by under the preference "default": the catalogue's, else its maker's. */
export function defaultHostOf(modelId: string): string | undefined {
  return catalogHostOf(modelId) ?? modelVendor(modelId);
}

export function pinnedHostOf(modelId: string, preference: string | undefined, pins: Record<string, string> | undefined): string | undefined {
  return preference === 'default' ? defaultHostOf(modelId) : pins?.[modelId];
}

const priceOfHost = (h: HostStat, kind: PriceKind) => (kind === 'out' ? h.outUsdPerM : h.inUsdPerM);

export function displayedPrice(
  modelId: string,
  live: LiveModel | undefined,
  preference: string | undefined,
  hosts: readonly HostStat[] | undefined,
  kind: PriceKind,
): number | undefined {
  const listed = kind === 'out' ? live?.outputUsdPerM : live?.inputUsdPerM;
  if (!isOpenRouterModel(modelId) || preference !== 'default' || !hosts?.length) return listed;
  const host = defaultHostOf(modelId);
  const own = host ? hosts.find((h) => sameHost(h.provider, host)) : undefined;
  const ownPrice = own && priceOfHost(own, kind);
  if (ownPrice !== undefined) return ownPrice;
  const prices = hosts.map((h) => priceOfHost(h, kind)).filter((p): p is number => p !== undefined);
  return prices.length ? Math.min(...prices) : listed;
}

export interface Availability {
  available: boolean;
  reason?: 'needs OpenRouter key in Settings' | 'arm in Settings';
}

export function rowAvailability(model: CatalogModel, opts: { fableArmed?: boolean; hasOrKey?: boolean }): Availability {
  if (model.gated && !opts.fableArmed) return { available: false, reason: 'arm in Settings' };
  if (isOpenRouterModel(model.id) && !opts.hasOrKey) return { available: false, reason: 'needs OpenRouter key in Settings' };
  return { available: true };
}

export interface PickerRow {
  model: CatalogModel;
  favorite: boolean;
  price?: number;
  /** Headers shown above this row. */
  headers: string[];
  /** The first row after the favourites, set apart by a rule. */
  afterFavorites: boolean;
}

export interface RowInput {
  liveModels: readonly LiveModel[];
  favorites: readonly string[];
  search: string;
  filters: PickerFilters;
  preference?: string;
  priceKind: PriceKind;
  hostStats: (modelId: string) => HostStat[] | undefined;
}

function matches(model: CatalogModel, live: LiveModel | undefined, search: string, f: PickerFilters): boolean {
  const q = search.trim().toLowerCase();
  if (q && !model.label.toLowerCase().includes(q) && !model.id.toLowerCase().includes(q)) return false;
  if (f.withoutVision && live?.supportsVision !== false) return false;
  if (f.withoutReasoning && live?.supportsReasoning !== false) return false;
  if (f.withoutTools && live?.supportsTools !== false) return false;
  if (f.minContext > 0 && !(live?.contextTokens !== undefined && live.contextTokens >= f.minContext)) return false;
  return true;
}

export function pickerRows(input: RowInput): PickerRow[] {
  const liveOf = (id: string) => input.liveModels.find((m) => m.id === id);
  const priced = MODEL_CATALOG.filter((m) => matches(m, liveOf(m.id), input.search, input.filters)).map((model) => ({
    model,
    favorite: input.favorites.includes(model.id),
    price: displayedPrice(model.id, liveOf(model.id), input.preference, input.hostStats(model.id), input.priceKind),
  }));
  const favorites = priced.filter((r) => r.favorite);
  const rest = priced
    .filter((r) => !r.favorite)
    .sort((a, b) => {
      const pa = PROVIDER_ORDER.indexOf(providerOfModel(a.model.id));
      const pb = PROVIDER_ORDER.indexOf(providerOfModel(b.model.id));
      if (pa !== pb) return pa - pb;
      const fa = modelFamilyLabel(a.model);
      const fb = modelFamilyLabel(b.model);
      if (fa !== fb) return fa < fb ? -1 : 1;
      if (a.price === undefined || b.price === undefined) return a.price === undefined ? (b.price === undefined ? 0 : 1) : -1;
      return b.price - a.price;
    });
  const rows: PickerRow[] = favorites.map((r, i) => ({ ...r, headers: i === 0 ? ['Favorites'] : [], afterFavorites: false }));
  let provider: ProviderId | undefined;
  let family: string | undefined;
  rest.forEach((r, i) => {
    const headers: string[] = [];
    const p = providerOfModel(r.model.id);
    const fam = modelFamilyLabel(r.model);
    if (i === 0 || p !== provider) headers.push(PROVIDER_NAMES[p]);
    if (i === 0 || p !== provider || fam !== family) headers.push(fam);
    provider = p;
    family = fam;
    rows.push({ ...r, headers, afterFavorites: i === 0 && favorites.length > 0 });
  });
  return rows;
}

export function noMatchText(search: string, filters: PickerFilters): string {
  return `No models match${activeFilterCount(filters) ? ' these filters' : ''}${search.trim() ? `: “${search}”` : '.'}`;
}

export function releasedText(catalogCreated: number | undefined): string {
  if (catalogCreated === undefined) return '—';
  const d = new Date(catalogCreated * 1000);
  return `Released ${d.getUTCMonth() + 1}/${String(d.getUTCFullYear()).slice(-2)}`;
}

export function statsAgeText(ageMs: number): string {
  const seconds = Math.max(0, Math.round(ageMs / 1000));
  return seconds < 60 ? `updated ${seconds}s ago` : `updated ${Math.round(seconds / 60)}m ago`;
}

export function speedCell(stats: readonly HostStat[] | undefined): { text: string; title: string } {
  const avg = averageThroughput(stats ?? []);
  if (avg.value === undefined) {
    return { text: '— tok/s avg', title: 'Average OpenRouter provider output speed. No measured readings available for this model yet; missing values are not zero.' };
  }
  return {
    text: `${Math.round(avg.value)} tok/s avg`,
    title: `OpenRouter: equal-weight average of reported provider median output speeds. ${avg.count} of ${avg.total} listed providers have readings. Includes providers below the routing uptime floor. Not your selected provider's speed or a completion-time guarantee.`,
  };
}

export type HostSortField = 'host' | 'price' | 'cache' | 'latency' | 'tps' | 'uptime';
export interface HostSort {
  field: HostSortField;
  direction: 'asc' | 'desc';
}

export function nextHostSort(current: HostSort | undefined, field: HostSortField): HostSort {
  if (current?.field === field) return { field, direction: current.direction === 'asc' ? 'desc' : 'asc' };
  return { field, direction: field === 'tps' || field === 'uptime' ? 'desc' : 'asc' };
}

export const LOW_UPTIME_REASON = 'Host uptime is below 95% or unavailable. Choose a host with at least 95% uptime.';

export interface HostRow {
  stat: HostStat;
  pinned: boolean;
  canPin: boolean;
  reason?: string;
  lowUptime: boolean;
}

function sortValue(s: HostStat, field: HostSortField, kind: PriceKind): number | string | undefined {
  switch (field) {
    case 'host': return s.provider.toLowerCase();
    case 'price': return priceOfHost(s, kind);
    case 'cache': return s.cacheReadUsdPerM;
    case 'latency': return s.latencyMs;
    case 'tps': return s.throughputTps;
    case 'uptime': return s.uptimePct;
  }
}

/** Hosts at the uptime floor (plus the pinned one whatever its uptime), in the chosen order; and how many were left out. */
export function hostTable(
  modelId: string,
  stats: readonly HostStat[],
  opts: { pinnedHost?: string; sort?: HostSort; preference?: string; priceKind: PriceKind },
): { rows: HostRow[]; hidden: number } {
  const isPinned = (s: HostStat) => opts.pinnedHost !== undefined && sameHost(s.provider, opts.pinnedHost);
  const meetsFloor = (s: HostStat) => s.uptimePct !== undefined && s.uptimePct >= UPTIME_FLOOR_PCT;
  const shown = stats.filter((s) => meetsFloor(s) || isPinned(s));
  const sort = opts.sort ?? (opts.preference === 'price' ? { field: 'price' as const, direction: 'asc' as const } : opts.preference === 'throughput' ? { field: 'tps' as const, direction: 'desc' as const } : undefined);
  const ordered = sort
    ? [...shown].sort((a, b) => {
        const va = sortValue(a, sort.field, opts.priceKind);
        const vb = sortValue(b, sort.field, opts.priceKind);
        if (va === undefined || vb === undefined) return va === undefined ? (vb === undefined ? 0 : 1) : -1;
        const c = va < vb ? -1 : va > vb ? 1 : 0;
        return sort.direction === 'asc' ? c : -c;
      })
    : shown;
  const rows = ordered.map((stat) => {
    const unroutable = unroutableHostReason(modelId, stat.provider);
    const reason = unroutable ?? (meetsFloor(stat) ? undefined : LOW_UPTIME_REASON);
    return { stat, pinned: isPinned(stat), canPin: reason === undefined, reason, lowUptime: stat.uptimePct !== undefined && stat.uptimePct < 90 };
  });
  return { rows, hidden: stats.length - shown.length };
}

export function hostCells(s: HostStat, kind: PriceKind) {
  const price = priceOfHost(s, kind);
  return {
    price: price === undefined ? '—' : kind === 'in' ? `$${price.toFixed(3)}` : `$${price.toFixed(2)}`,
    cache: s.cacheReadUsdPerM === undefined ? '—' : formatUsd(s.cacheReadUsdPerM),
    latency: s.latencyMs === undefined ? '—' : `${(s.latencyMs / 1000).toFixed(1)}s`,
    tps: s.throughputTps === undefined ? '—' : String(Math.round(s.throughputTps)),
    uptime: s.uptimePct === undefined ? '—' : `${s.uptimePct.toFixed(1)}%`,
  };
}

export const hiddenHostsText = (n: number) => `${n} host${n > 1 ? 's' : ''} hidden because uptime is unknown or below 95%`;
