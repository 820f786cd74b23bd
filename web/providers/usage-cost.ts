// What a call or a stored reply cost, estimated from token counts and list prices.

import { isRoutewayModel } from '../models/catalogue';
import type { LiveModel } from '../models/catalogue';

export interface UsageEstimate {
  promptTokens?: number;
  completionTokens?: number;
  cachedTokens?: number;
  [more: string]: unknown;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function estimateCostUsd(usage: UsageEstimate, live: LiveModel | undefined): number | undefined {
  if (!live || live.inputUsdPerM === undefined || live.outputUsdPerM === undefined) return undefined;
  const { promptTokens, completionTokens } = usage;
  if (typeof promptTokens !== 'number' || typeof completionTokens !== 'number') return undefined;
  const cached = clamp(typeof usage.cachedTokens === 'number' ? usage.cachedTokens : 0, 0, promptTokens);
  const cacheRate = live.cacheReadUsdPerM ?? live.inputUsdPerM;
  return ((promptTokens - cached) * live.inputUsdPerM + cached * cacheRate + completionTokens * live.outputUsdPerM) / 1_000_000;
}

/** The cost fields of an assistant message that these rules read. */
export interface CostedMessage {
  role: string;
  model?: string;
  costUsd?: number;
  costEstimated?: boolean;
  costBasis?: { prompt?: number; completion?: number; cached?: number; inputRate?: number; outputRate?: number; cacheRate?: number };
  extraCallsUsd?: number;
  promptTokens?: number;
  tokensOut?: number;
  tokensThinking?: number;
  cachedTokens?: number;
  recallPasses?: unknown;
  turboRun?: unknown;
  smartRun?: unknown;
  valueRun?: unknown;
  customRun?: unknown;
}

const isTeamOrRecall = (m: CostedMessage) =>
  m.recallPasses !== undefined || m.turboRun !== undefined || m.smartRun !== undefined || m.valueRun !== undefined || m.customRun !== undefined;

export function messageCostUsd(message: CostedMessage, liveModels: readonly LiveModel[]): number | undefined {
  if (message.costUsd !== undefined) return message.costUsd;
  if (message.role !== 'assistant' || !message.model || !isRoutewayModel(message.model)) return undefined;
  if (message.tokensOut === undefined || isTeamOrRecall(message)) return undefined;
  const live = liveModels.find((m) => m.id === message.model);
  const estimate = estimateCostUsd(
    { promptTokens: message.promptTokens, completionTokens: message.tokensOut + (message.tokensThinking ?? 0), cachedTokens: message.cachedTokens },
    live,
  );
  return estimate === undefined ? undefined : estimate + (message.extraCallsUsd ?? 0);
}

export interface CostBreakdown {
  cache: number;
  in: number;
  out: number;
  extra: number;
  other?: number;
}

/**
 * A reply's cost by part: the token counts its cost was computed from (else its
 * own counts, which for a reply with tool rounds include the earlier rounds that
 * `extraCallsUsd` already holds) at the rates its cost was computed with (else
 * the live model's; the cache rate falls back to the input rate). None when a
 * figure is missing, or when extra calls were paid but no rates were saved.
 * Shown with `formatCost`.
 */
export function costBreakdown(message: CostedMessage, live: LiveModel | undefined): CostBreakdown | undefined {
  const basis = message.costBasis;
  if (!basis && message.extraCallsUsd !== undefined) return undefined;
  const prompt = basis?.prompt ?? message.promptTokens;
  const completion = basis?.completion ?? (message.tokensOut !== undefined ? message.tokensOut + (message.tokensThinking ?? 0) : undefined);
  const inputRate = basis?.inputRate ?? live?.inputUsdPerM;
  const outputRate = basis?.outputRate ?? live?.outputUsdPerM;
  const cacheRate = basis?.cacheRate ?? live?.cacheReadUsdPerM ?? inputRate;
  if (prompt === undefined || completion === undefined || inputRate === undefined || outputRate === undefined || cacheRate === undefined) return undefined;
  const cached = clamp(basis?.cached ?? message.cachedTokens ?? 0, 0, prompt);
  const cache = (cached * cacheRate) / 1e6;
  const inCost = ((prompt - cached) * inputRate) / 1e6;
  const out = (completion * outputRate) / 1e6;
  const extra = message.extraCallsUsd ?? 0;
  const other = message.costUsd !== undefined && !message.costEstimated ? message.costUsd - cache - inCost - out - extra : undefined;
  return { cache, in: inCost, out, extra, ...(other !== undefined ? { other } : {}) };
}
