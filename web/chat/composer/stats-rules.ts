// The stats bar's figures: the next send's context fill and the chat's cost,
// and the cache bars' warning and countdown.

import { cacheRemaining, coldExtra, lastPrompt, lastSend, ttlMin } from '../../store/cache-figures';
import { formatCost } from '../../common/format';
import type { Conversation, Message } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import type { LiveModel } from '../../models/catalogue';
import { artifactPromptParts } from '../artifacts/reply-artifacts';
import { promptText } from '../generation/prompt-estimate';
import { estimateTokens } from '../../common/text-measure';
import type { DocumentSplit } from '../generation/reference-documents';
import { messageCostUsd } from '../../providers/usage-cost';

/**
 * The next request's text with an empty draft as its last user message:
 * reference documents and the artifact texts count as the request carries
 * them. A draft goes into the request as its own text and changes nothing
 * else, so a chat is walked once and each draft adds only its length.
 */
export function nextPromptBase(chat: Conversation, settings: Settings, documents: DocumentSplit): string {
  const next = { ...chat, messages: [...chat.messages, { id: '', role: 'user' as const, content: '' }] };
  return promptText(next, settings, { takesImages: false, documents, parts: artifactPromptParts(next, settings, {}) });
}

/** The prompt estimate of the next request with the draft in it, against the model's window. */
export function draftFill(base: string, draft: string, window: number) {
  // Only the length counts: the draft's place in the text does not matter.
  const tokens = estimateTokens(base + draft);
  return { tokens, window, pct: Math.min(100, Math.round((tokens / window) * 100)) };
}

/** The next send's estimate for one chat and draft, walking the chat. */
export function contextFill(chat: Conversation, settings: Settings, documents: DocumentSplit, draft: string, window: number | undefined) {
  return window ? draftFill(nextPromptBase(chat, settings, documents), draft, window) : undefined;
}

/** "<~cost> this chat", "… known" when some replies have no cost, "Cost unavailable" when none has; nothing without replies. */
export function chatCostText(messages: readonly Message[], live: readonly LiveModel[]): string | undefined {
  let sum = 0;
  let unknown = false;
  let estimated = false;
  for (const m of messages) {
    if (m.role !== 'assistant') continue;
    const cost = messageCostUsd(m, live);
    if (cost === undefined) unknown = true;
    else {
      sum += cost;
      if (m.costUsd === undefined || m.costEstimated) estimated = true;
    }
  }
  if (!(sum > 0) && !unknown) return undefined;
  if (!(sum > 0)) return 'Cost unavailable';
  return `${estimated ? '~' : ''}${formatCost(sum)}${unknown ? ' known' : ''} this chat`;
}

// The cache bars: the newest undismissed cache-miss warning and the cache row's figures.

/** The newest message with a cache warning whose id was not dismissed. */
export function shownCacheWarning(messages: readonly Message[], dismissed: readonly string[]): Message | undefined {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (m.cacheWarn && m.id) return dismissed.includes(m.id) ? undefined : m;
  }
  return undefined;
}

/** "m:ss" of a positive span. */
export function countdown(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export interface WarmModel {
  model: string;
  left: number;
}

/** Other models that still hold this chat's prefix on this device, longest time left first. */
export function otherWarmModels(chat: Conversation, current: string, deviceId: string, settings: Tiers, now: number): WarmModel[] {
  return Object.entries(chat.modelCache ?? {})
    .filter(([model, entry]) => model !== current && (entry.device === undefined || entry.device === deviceId))
    .map(([model, entry]) => ({ model, left: entry.at + Math.max(1, ttlMin(model, lastPrompt(chat)?.tokens ?? 0, settings).minutes) * 60_000 - now }))
    .filter((m) => m.left > 0)
    .sort((a, b) => b.left - a.left);
}

type Tiers = Pick<Settings, 'keepWarmTier1Min' | 'keepWarmTier2Min' | 'keepWarmTier3Min'>;

export interface CacheRowFigures {
  remaining: number;
  fresh: boolean;
  prompt: number;
  cachedPct?: number;
  ttl: number;
  compactedSince: boolean;
  coldExtra?: number;
}

/** The cache row of the selected chat; none before this device sent it or without a prompt size. */
export function cacheRowFigures(chat: Conversation, model: string, deviceId: string, settings: Tiers, live: LiveModel | undefined, now: number): CacheRowFigures | undefined {
  const last = lastPrompt(chat);
  if (!last || last.tokens <= 0) return undefined;
  const ttl = ttlMin(model, last.tokens, settings).minutes;
  const remaining = cacheRemaining(lastSend(chat, deviceId), ttl, now);
  if (remaining === undefined) return undefined;
  const latest = [...chat.messages].reverse().find((m) => m.role === 'assistant' && !m.ping);
  return {
    remaining,
    fresh: remaining > 0,
    prompt: last.tokens,
    cachedPct: last.cachedPct,
    ttl,
    compactedSince: chat.compactedAt !== undefined && latest?.startedAt !== undefined && chat.compactedAt > latest.startedAt,
    coldExtra: coldExtra(live, last.tokens),
  };
}

/** "⚡ cache ~m:ss" while fresh, else whether it is likely or plainly cold, then what the last reply found. */
export function cacheChipText(f: CacheRowFigures): string {
  const main = f.fresh ? `⚡ cache ~${countdown(f.remaining)}` : f.cachedPct !== undefined ? '⚡ likely cold now' : '⚡ cache cold';
  if (f.compactedSince) return `${main} · compacted: next reply re-reads part of the prompt`;
  return f.cachedPct !== undefined ? `${main} · last reply ${f.cachedPct}% cached` : main;
}
