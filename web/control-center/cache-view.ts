// The prompt-cache dashboard's texts: its state, the bricks, the rows and the
// warnings, over the shared cache figures of the chat.

import {
  cacheRemaining,
  coldExtra,
  keepWarmWorth,
  lastPrompt,
  lastSend,
  segmentZones,
  ttlMin,
  zoneSums,
  type TraceSegment,
  type Zone,
} from '../store/cache-figures';
import type { CacheTrace } from '../store/cache-records';
import type { LiveModel } from '../models/catalogue';
import { countdown } from '../chat/composer/stats-rules';
import { formatCount } from '../common/format';
import type { Conversation } from '../storage/records';
import type { Settings } from '../storage/settings';

type Tiers = Pick<Settings, 'keepWarmTier1Min' | 'keepWarmTier2Min' | 'keepWarmTier3Min'>;

export interface CacheInputs {
  chat: Conversation;
  model: string;
  deviceId: string;
  settings: Tiers;
  traces: readonly CacheTrace[];
  live: LiveModel | undefined;
  now: number;
}

export interface Brick {
  tokens: number;
  zone: Zone;
  tip: string;
}

export interface CacheFigures {
  /** No request of this chat was sent from here yet. */
  neverSent: boolean;
  fresh: boolean;
  remaining?: number;
  prompt?: number;
  ttl: number;
  measured: boolean;
  sentAt?: number;
  bricks: Brick[];
  /** Whether the newest trace reported a cached count at all. */
  cachedKnown: boolean;
  sums: { read: number; written: number; free: number; inCache: number };
  coldExtra?: number;
  keepWarmWorth?: number;
}

/** The newest trace that still carries its message segments. */
export function segmentedTrace(traces: readonly CacheTrace[]): { segments: TraceSegment[]; cachedTokens?: number } | undefined {
  for (let i = traces.length - 1; i >= 0; i--) {
    const segments = traces[i].messageSegments;
    if (Array.isArray(segments) && segments.length) {
      const cached = traces[i].cachedTokens;
      return { segments: segments as TraceSegment[], ...(typeof cached === 'number' ? { cachedTokens: cached } : {}) };
    }
  }
  return undefined;
}

const segmentTokens = (s: TraceSegment) => Math.max(0, s.estimatedTokenEnd - s.estimatedTokenStart);

export function cacheFigures(input: CacheInputs): CacheFigures {
  const prompt = lastPrompt(input.chat)?.tokens;
  const { minutes: ttl, measured } = ttlMin(input.model, prompt ?? 0, input.settings);
  const sentAt = lastSend(input.chat, input.deviceId);
  const remaining = cacheRemaining(sentAt, ttl, input.now);
  const fresh = remaining !== undefined && remaining > 0;
  const trace = segmentedTrace(input.traces);
  const segments = trace?.segments ?? [];
  const zones = segmentZones(segments, trace?.cachedTokens ?? 0, fresh);
  const extra = prompt === undefined ? undefined : coldExtra(input.live, prompt);
  const worth = keepWarmWorth(ttl, input.live?.inputUsdPerM, input.live?.cacheReadUsdPerM);
  return {
    neverSent: sentAt === undefined,
    fresh,
    ...(remaining !== undefined ? { remaining } : {}),
    ...(prompt !== undefined ? { prompt } : {}),
    ttl,
    measured,
    ...(sentAt !== undefined ? { sentAt } : {}),
    bricks: segments.map((s, i) => ({
      tokens: segmentTokens(s),
      zone: zones[i],
      tip: `#${(s as { index?: number }).index ?? i} ${s.role} · ~${formatCount(segmentTokens(s))} tokens · ${zoneText(zones[i], fresh)}`,
    })),
    cachedKnown: trace?.cachedTokens !== undefined,
    sums: zoneSums(segments, zones),
    ...(extra !== undefined ? { coldExtra: extra } : {}),
    ...(worth !== undefined ? { keepWarmWorth: worth } : {}),
  };
}

export function cacheStateText(f: Pick<CacheFigures, 'neverSent' | 'fresh' | 'remaining'>): string {
  if (f.neverSent) return 'no requests yet';
  return f.fresh ? `fresh · ~${countdown(f.remaining ?? 0)} left` : 'cold';
}

export function zoneText(zone: Zone, fresh: boolean): string {
  if (zone === 'tail') {
    return fresh
      ? 'free block — full price next send: it sits after the transcript, so it changes every turn and never gets reused'
      : 'free block — full price next send: the cache is past its safe window';
  }
  return zone === 'cached'
    ? 'cache block — discounted next send (and the last request already read it from cache)'
    : 'cache block — discounted next send (the last request wrote it rather than reading it, so it paid full price once)';
}

export function barTip(fresh: boolean, written: number): string {
  if (!fresh) {
    return 'Nothing held — past the safe window, so the whole context is full price on the next send. Compacting now is cheapest while there is nothing to lose.';
  }
  const base =
    'Everything here is the LAST request\'s prompt, split by what the NEXT one will cost. Green: held in the cache, so it bills at the cheaper cached rate next send — stability matters, changing it costs, adding is cheap. Yellow: free block, sent after the transcript so it never gets reused — full price every send, smaller is always better.';
  return written > 0
    ? `${base} ${formatCount(written)} of the green was written by the last request rather than read from it: it paid full price once and reads cheap from here on.`
    : base;
}

export interface Row {
  label: string;
  value: string;
  note?: string;
  tip: string;
  noteTip?: string;
  className?: string;
}

export const DISCOUNTED_TIP =
  'How much of your next send bills at the cheaper cached rate: the last request\'s prefix minus the volatile tail, assuming the cache still holds it. Inferred from the safe-window estimate — providers report what they served, never what they hold.';
export const FULL_PRICE_TIP =
  "How much of your next send bills at the full input rate: everything the cache isn't holding. Either the volatile tail sent after the transcript, or the whole context once the cache is cold.";
export const MEASURED_TIP = 'MEASURED for this model at this context size — real probe data, not a tier guess. See CACHE.md.';
export const ESTIMATED_TIP =
  "Providers don't publish real cache lifetimes — this is a rough estimate. Size-tiered by this chat's context; edit the tiers under ⚡ Cache below.";
export const COLD_ROW_TIP =
  'The extra your next send would cost if the cache has expired by then: (input rate − cached rate) × context size. This is the number keep-warm and Compact are protecting you from.';
export const WORTH_TIP =
  'Past this, the pings cost more than the single cold re-read they were avoiding. TTL × (cache ratio − 1); context size cancels out.';

export function cacheRows(f: CacheFigures, now: number): Row[] {
  const rows: Row[] = [];
  if (f.bricks.length) {
    rows.push(
      f.fresh
        ? { label: 'Discounted', value: `~${formatCount(f.sums.inCache)}`, note: 'estimated', tip: DISCOUNTED_TIP, className: 'zone-cached' }
        : { label: 'Discounted', value: '0', note: 'window passed', tip: DISCOUNTED_TIP, className: 'zone-cached' },
    );
  }
  rows.push({ label: 'Full price', value: f.bricks.length ? formatCount(f.sums.free) : '—', tip: FULL_PRICE_TIP, className: 'zone-tail' });
  const ago = f.sentAt !== undefined ? ` · last send ${Math.max(0, Math.floor((now - f.sentAt) / 60_000))}m ago` : '';
  rows.push({
    label: 'Safe window',
    value: f.measured ? `${f.ttl} min` : `~${f.ttl} min`,
    note: `${f.measured ? 'measured' : 'estimated'}${ago}`,
    tip: f.measured ? MEASURED_TIP : ESTIMATED_TIP,
  });
  if (f.coldExtra !== undefined && f.coldExtra >= 0.01) {
    rows.push({
      label: 'If it goes cold',
      value: `$${f.coldExtra.toFixed(3)}`,
      ...(f.keepWarmWorth !== undefined ? { note: `keep-warm worth ≤ ${f.keepWarmWorth} min`, noteTip: WORTH_TIP } : {}),
      tip: COLD_ROW_TIP,
    });
  }
  return rows;
}

/** The size tier a prompt falls in, as the keep-warm note names it. */
export function tierName(promptTokens: number): string {
  if (promptTokens >= 200_000) return '200k+ tier';
  return promptTokens >= 100_000 ? '100k–200k tier' : '0–100k tier';
}

export const BIG_CONTEXT_TOKENS = 200_000;
