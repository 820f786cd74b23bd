// Whether a reply that should have found its prefix cached did: the prefix
// changes that make a cold read expected, the warning when it was not, and the
// cold test a keep-warm ping applies to its own answer.

import { formatCost } from '../../common/format';
import type { CacheTrace } from '../../store/cache-records';

export const MIN_CACHEABLE = 2_000;
export const PING_TEXT = 'Cache ping — reply with only: ok';

const count = (n: number) => n.toLocaleString('en-US');

/** Why a cold read is expected: this run's last trace against the request before its first. */
export function prefixChange(traces: readonly CacheTrace[], generationId: string): string | undefined {
  const first = traces.findIndex((t) => t.id.startsWith(`${generationId}:`));
  if (first <= 0) return undefined;
  const before = traces[first - 1];
  const last = [...traces].reverse().find((t) => t.id.startsWith(`${generationId}:`))!;
  if (last.model !== before.model) return 'the model changed since the last request';
  if (last.upstreamHost !== before.upstreamHost) return 'the upstream host changed since the last request';
  if (last.systemPrefixSignature !== before.systemPrefixSignature) return 'the prompt prefix changed since the last request';
  return undefined;
}

export interface MissFacts {
  /** Ms since the chat's previous request; none when either time is unknown. */
  elapsedMs?: number;
  ttlMinutes: number;
  /** Prompt tokens of the previous reply. */
  prior?: number;
  prompt?: number;
  cached?: number;
}

/** The cache-miss text when a reply inside the cache estimate came back mostly uncached. */
export function cacheMissWarning(f: MissFacts): string | undefined {
  const ttl = Math.max(1, f.ttlMinutes);
  if (f.elapsedMs === undefined || f.elapsedMs < 0 || f.elapsedMs >= ttl * 60_000 || f.cached === undefined || f.prior === undefined) return undefined;
  const cacheable = f.prompt === undefined ? f.prior : Math.min(f.prior, f.prompt);
  if (cacheable < MIN_CACHEABLE || f.cached >= cacheable * 0.5) return undefined;
  const shrank = f.prompt !== undefined && f.prompt < f.prior ? ` (context shrank from ~${count(f.prior)}, so only ~${count(cacheable)} was cacheable)` : '';
  return (
    `sent ${Math.round(f.elapsedMs / 1000)}s after the last request (under the ${f.ttlMinutes}m cache estimate for ~${count(cacheable)} cacheable tokens)` +
    `${shrank} — expected most of that prefix cached, only ${count(f.cached)} came back cached`
  );
}

/** A ping or replay whose prefix came back mostly uncached: the cache had gone cold. */
export function pingColdWarning(prompt: number, cached: number | undefined): string | undefined {
  if (prompt < MIN_CACHEABLE || cached === undefined || cached >= prompt * 0.5) return undefined;
  return `keep-warm ping came back with only ${count(cached)} of ~${count(prompt)} tokens cached — the cache has gone cold. Compacting (full or partial) will shrink what needs to be re-cached.`;
}

/** The `cache_ping` detail: "<prompt> in · ⚡<cached> from cache · $<cost>". */
export function pingDetail(prompt: number, cached: number | undefined, costUsd: number | undefined): string {
  return `${prompt} in · ${cached === undefined ? 'cache not reported' : `⚡${cached} from cache`} · ${formatCost(costUsd ?? 0)}`;
}
