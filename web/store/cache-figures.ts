// Prompt-cache and speed figures of one chat, shared by the chat's status bars
// and the Control Center: pure functions of the chat, its newest request trace,
// the model's rates and the clock.

import { findCatalogModel, type LiveModel } from '../models/catalogue';
import type { Conversation, Message } from '../storage/records';
import type { Settings } from '../storage/settings';

const isReply = (m: Message) => m.role === 'assistant' && !m.ping;

/** The prompt size of the latest reply that reports one, and the share of it read from the cache. */
export function lastPrompt(chat: Conversation): { tokens: number; cachedPct?: number } | undefined {
  const m = [...chat.messages].reverse().find((x) => isReply(x) && typeof x.promptTokens === 'number' && x.promptTokens > 0);
  if (!m) return undefined;
  const tokens = m.promptTokens!;
  return m.cachedTokens === undefined ? { tokens } : { tokens, cachedPct: Math.round((100 * m.cachedTokens) / tokens) };
}

/** The cache lifetime in minutes: the model's measured one when it applies at this size, else the tier settings. */
export function ttlMin(
  model: string,
  promptTokens: number,
  tiers: Pick<Settings, 'keepWarmTier1Min' | 'keepWarmTier2Min' | 'keepWarmTier3Min'>,
): { minutes: number; measured: boolean } {
  const entry = findCatalogModel(model);
  if (entry?.cacheTtlMin !== undefined && (entry.cacheTtlMaxTokens === undefined || promptTokens <= entry.cacheTtlMaxTokens)) {
    return { minutes: entry.cacheTtlMin, measured: true };
  }
  const minutes = promptTokens >= 200_000 ? tiers.keepWarmTier3Min : promptTokens >= 100_000 ? tiers.keepWarmTier2Min : tiers.keepWarmTier1Min;
  return { minutes, measured: false };
}

/** When this device last sent the chat: its own stamp, or for older chats the latest reply's start. */
export function lastSend(chat: Conversation, deviceId: string): number | undefined {
  if (chat.lastApiDevice !== undefined) return chat.lastApiDevice === deviceId ? chat.lastApiAt : undefined;
  return [...chat.messages].reverse().find((m) => isReply(m) && m.startedAt !== undefined)?.startedAt;
}

/** Time left on the cache estimate (ms); none before any send. */
export function cacheRemaining(sentAt: number | undefined, minutes: number, now: number): number | undefined {
  return sentAt === undefined ? undefined : sentAt + Math.max(1, minutes) * 60_000 - now;
}

/** What a cold cache adds to the next send, in dollars; none when a rate is unknown. */
export function coldExtra(live: LiveModel | undefined, promptTokens: number): number | undefined {
  if (live?.inputUsdPerM === undefined || live.cacheReadUsdPerM === undefined) return undefined;
  return ((live.inputUsdPerM - live.cacheReadUsdPerM) * promptTokens) / 1_000_000;
}

export interface TraceSegment {
  role: string;
  estimatedTokenStart: number;
  estimatedTokenEnd: number;
}

export type Zone = 'cached' | 'written' | 'tail';

/** Each segment's zone: tail when the cache is cold or for trailing system text, cached within the cached tokens, else written. */
export function segmentZones(segments: readonly TraceSegment[], cachedTokens: number, fresh: boolean): Zone[] {
  let lastOther = -1;
  segments.forEach((s, i) => {
    if (s.role !== 'system') lastOther = i;
  });
  return segments.map((s, i) => {
    if (!fresh || (s.role === 'system' && i > lastOther)) return 'tail';
    return s.estimatedTokenEnd <= cachedTokens ? 'cached' : 'written';
  });
}

export function zoneSums(segments: readonly TraceSegment[], zones: readonly Zone[]): { read: number; written: number; free: number; inCache: number } {
  const sums = { cached: 0, written: 0, tail: 0 };
  segments.forEach((s, i) => (sums[zones[i]] += Math.max(0, s.estimatedTokenEnd - s.estimatedTokenStart)));
  return { read: sums.cached, written: sums.written, free: sums.tail, inCache: sums.cached + sums.written };
}

/** Output tokens per second of decoding, thinking time left out; none for too short or unmeasured replies. */
export function decodeRate(m: Message): number | undefined {
  if (m.genMs === undefined || m.tokensOut === undefined) return undefined;
  const ms = m.genMs - (m.thinkingMs ?? 0);
  return ms > 200 ? m.tokensOut / (ms / 1000) : undefined;
}

export function chatAvgDecode(chat: Conversation): { rate: number; count: number } | undefined {
  const rates = chat.messages.filter((m) => m.role === 'assistant').map(decodeRate).filter((r): r is number => r !== undefined);
  return rates.length ? { rate: rates.reduce((a, b) => a + b, 0) / rates.length, count: rates.length } : undefined;
}

export function duration(ms: number | undefined): string {
  if (ms === undefined) return '—';
  return ms >= 1000 ? `${(ms / 1000).toFixed(1)}s` : `${Math.round(ms)}ms`;
}

/** Minutes of keep-warm that one cached send pays for; none unless cached reads cost less than input but not nothing. */
export function keepWarmWorth(minutes: number, inputRate: number | undefined, cacheRate: number | undefined): number | undefined {
  if (inputRate === undefined || cacheRate === undefined || !(cacheRate > 0 && cacheRate < inputRate)) return undefined;
  return Math.round(minutes * (inputRate / cacheRate - 1));
}
