// The assistant message a finished run stores, where it goes in the chat, and
// the one-line summary of the run. Pure: the run passes in what it gathered.

import type { LiveModel } from '../../models/catalogue';
import type { Citation, StreamStats } from '../../providers/stream-reader';
import { estimateCostUsd } from '../../providers/usage-cost';
import type { Message } from '../../storage/records';
import type { Decision } from '../../store/generation-fields';

/**
 * The messages with `reply` placed after the question and the replies that already follow it (at the end when
 * the question is gone). A keep-warm ping's reply answers no question, so the new reply goes before it.
 */
export function insertAfterAnswers(messages: readonly Message[], anchorId: string | undefined, reply: Message): Message[] {
  const at = afterAnswers(messages, anchorId);
  if (at < 0) return [...messages, reply];
  return [...messages.slice(0, at + 1), reply, ...messages.slice(at + 1)];
}

/** Where a reply to `anchorId` will be stored: the index of the message it follows, -1 when the question is gone. */
export function afterAnswers(messages: readonly Message[], anchorId: string | undefined): number {
  let at = anchorId === undefined ? -1 : messages.findIndex((m) => m.id === anchorId);
  if (at < 0) return -1;
  while (at + 1 < messages.length && messages[at + 1].role === 'assistant' && !messages[at + 1].ping) at++;
  return at;
}

export interface ReplyTokens {
  total: number;
  thinking: number;
  output: number;
}

/** Tokens of a completed call: reported counts first, else ⌈chars ÷ 4⌉ shares of reply and reasoning. */
export function completedTokens(stats: Pick<StreamStats, 'completionTokens' | 'reasoningTokens'> | undefined, replyChars: number, reasoningChars: number): ReplyTokens {
  const chars = replyChars + reasoningChars;
  const total = stats?.completionTokens ?? Math.round(chars / 4);
  const thinking = stats?.reasoningTokens ?? (reasoningChars && chars ? Math.round((total * reasoningChars) / chars) : 0);
  return { total, thinking, output: Math.max(0, total - thinking) };
}

/** Tokens after a rescue call wrote the answer: the first call's output counts as thinking. */
export function rescuedTokens(
  first: Pick<StreamStats, 'completionTokens' | 'promptTokens'> | undefined,
  nudge: Pick<StreamStats, 'completionTokens' | 'promptTokens'> | undefined,
  replyChars: number,
  reasoningChars: number,
): ReplyTokens & { prompt?: number } {
  const thinking = first?.completionTokens ?? Math.round(reasoningChars / 4);
  const output = nudge?.completionTokens ?? Math.round(replyChars / 4);
  const prompt = first?.promptTokens !== undefined || nudge?.promptTokens !== undefined ? (first?.promptTokens ?? 0) + (nudge?.promptTokens ?? 0) : undefined;
  return { total: thinking + output, thinking, output, ...(prompt !== undefined ? { prompt } : {}) };
}

export interface CompletedRun {
  id: string;
  content: string;
  raw: string;
  reasoning: string;
  requestedModel: string;
  head: 1 | 2 | null;
  dual: boolean;
  startedAt?: number;
  stats?: StreamStats;
  tokens: ReplyTokens;
  promptTokens?: number;
  /** Prompt tokens of the earlier calls, priced into the estimate but not the stored prompt size. */
  extraPromptTokens?: number;
  promptEstimate?: number;
  extraCostUsd?: number;
  citations: Citation[];
  routeHost?: string;
  wireId?: string;
  thinkWarn?: number;
  priorPasses?: string[];
  nudge?: Message['nudge'];
  plan?: boolean;
  decisions?: Decision[];
  recallPasses?: number;
  recallTokens?: number;
  live: readonly LiveModel[];
}

const defined = <T extends object>(o: T): T => Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined && v !== '')) as T;

/** The stored reply of a completed run; a field is written only when it has a value. */
export function completedMessage(run: CompletedRun): Message {
  const s = run.stats;
  const model = s?.responseModel || run.requestedModel;
  const live = run.live.find((m) => m.id === model) ?? run.live.find((m) => m.id === run.requestedModel);
  const prompt = run.promptTokens ?? s?.promptTokens ?? run.promptEstimate;
  const pricedPrompt = prompt === undefined ? undefined : prompt + (run.extraPromptTokens ?? 0);
  const estimate = estimateCostUsd({ promptTokens: pricedPrompt, completionTokens: run.tokens.total, cachedTokens: s?.cachedTokens }, live);
  const reported = s?.costUsd !== undefined ? s.costUsd + (run.extraCostUsd ?? 0) : undefined;
  const rates = live?.inputUsdPerM !== undefined && live.outputUsdPerM !== undefined;
  const basis =
    rates && s?.promptTokens !== undefined && s.completionTokens !== undefined
      ? {
          prompt: s.promptTokens,
          completion: s.completionTokens,
          cached: s.cachedTokens ?? 0,
          inputRate: live!.inputUsdPerM!,
          outputRate: live!.outputUsdPerM!,
          cacheRate: live!.cacheReadUsdPerM ?? live!.inputUsdPerM!,
        }
      : undefined;
  return defined<Message>({
    id: run.id,
    role: 'assistant',
    content: run.content,
    model,
    host: s?.providerRoute || run.routeHost,
    head: run.dual && run.head ? run.head : undefined,
    startedAt: run.startedAt,
    genMs: s?.totalMs,
    thinkingMs: s?.thinkingMs || undefined,
    ttftMs: s?.ttftMs,
    maxGapMs: s?.maxGapMs,
    bytesIn: s?.bytesReceived,
    truncated: s?.truncated ? true : undefined,
    tokensOut: run.tokens.output,
    tokensThinking: run.tokens.thinking || undefined,
    promptTokens: prompt,
    cachedTokens: s?.cachedTokens,
    costUsd: reported ?? estimate,
    costEstimated: reported === undefined && estimate !== undefined ? true : undefined,
    extraCallsUsd: run.extraCostUsd && run.extraCostUsd > 0 ? run.extraCostUsd : undefined,
    costBasis: basis,
    thinkingLevelIgnored: s?.reasoningParamRejected ? true : undefined,
    webSearchRequests: s?.webSearchRequests,
    citations: run.citations.length ? run.citations : undefined,
    searched: run.citations.length ? true : undefined,
    generationId: s?.generationId,
    nativeFinishReason: s?.nativeFinishReason,
    reasoningKinds: s?.reasoningKinds,
    keepalives: s?.keepalives || undefined,
    wireId: run.wireId,
    reasoning: run.reasoning,
    raw: run.raw !== run.content ? run.raw : undefined,
    priorPasses: run.priorPasses?.length ? run.priorPasses : undefined,
    thinkWarned: run.thinkWarn,
    nudge: run.nudge,
    plan: run.plan ? true : undefined,
    decisions: run.decisions?.length ? run.decisions : undefined,
    recallPasses: run.recallPasses,
    recallTokens: run.recallTokens,
  });
}

const known = (n: number | undefined) => (n === undefined || !Number.isFinite(n) ? '?' : String(Math.round(n)));

/** "<out> tok @ <r> tok/s · ttft <t>ms · gap <g>ms[ · <n> tool call(s)]" for `gen_done`. */
export function genDoneDetail(output: number, stats: StreamStats | undefined, toolCalls = 0): string {
  const writingMs = stats ? stats.totalMs - stats.thinkingMs : undefined;
  const rate = writingMs && writingMs > 0 ? output / (writingMs / 1000) : undefined;
  const tools = toolCalls ? ` · ${toolCalls} tool call${toolCalls === 1 ? '' : 's'}` : '';
  return `${output} tok @ ${known(rate)} tok/s · ttft ${known(stats?.ttftMs)}ms · gap ${known(stats?.maxGapMs)}ms${tools}`;
}
