// Turns the event lines of one streamed chat completion into reply text,
// statistics, tool calls and citations. No I/O: the clients feed it lines and
// read the outcome, so every provider rule here is testable on recorded bytes.

import { addAnnotationCitations, addVeniceCitations, type Citation } from './citations';
import { EmptyReplyError, ProviderError } from './provider-errors';
import { createEventParser, isCommentLine } from './sse-lines';
import { asNumber as asCount, asObject, asText, collectReasoningKinds, type Json } from './json-read';
import { removeThinkBlocks } from '../common/text-tags';
import { createToolCallAccumulator, type ToolCall } from './tool-calls';

/** Venice's dialect, or the one OpenRouter and Routeway share. */
export type StreamDialect = 'venice' | 'openrouter-routeway';

export type { Citation } from './citations';

export interface StreamActivity {
  at: number;
  bytes: number;
  keepalive: boolean;
}

export interface StreamStats {
  totalMs: number;
  thinkingMs: number;
  ttftMs?: number;
  maxGapMs: number;
  bytesReceived: number;
  promptTokens?: number;
  completionTokens?: number;
  cachedTokens?: number;
  reasoningTokens?: number;
  costUsd?: number;
  truncated: boolean;
  finishReason?: string;
  toolCallCount: number;
  reasoningParamRejected?: boolean;
  providerRoute?: string;
  responseModel?: string;
  webSearchRequests?: number;
  generationId?: string;
  nativeFinishReason?: string;
  reasoningKinds?: string[];
  keepalives?: number;
  /** The stream went silent for the stall limit and was given up on: the reply is cut short. */
  stalled?: boolean;
  /** The stream ended with its "[DONE]" line. */
  sawDone?: boolean;
}

export interface StreamOutcome {
  /** Reply text before the empty-reply rules. */
  text: string;
  /** OpenRouter/Routeway reasoning, kept whether or not it was revealed. */
  reasoning: string;
  stats: StreamStats;
  toolCalls: ToolCall[];
  citations: Citation[];
}

export interface StreamReaderOptions {
  dialect: StreamDialect;
  /** "Venice", "OpenRouter" or "Routeway": used in in-band error texts. */
  providerName: string;
  revealThinking?: boolean;
  onDelta?: (piece: string) => void;
  /** Clock in ms; the reader is created when the final response's headers arrived. */
  now: () => number;
}

export interface StreamReader {
  /** Feeds complete lines; throws on an in-band error chunk (OpenRouter/Routeway). */
  lines(lines: readonly string[]): void;
  /** The body has ended: an event still waiting for its blank line counts; throws as `lines` does. */
  end(): void;
  /** Closes an open think block and computes the outcome. */
  finish(bytesReceived: number, stalled: boolean): StreamOutcome;
}


export const STREAM_ERROR_MAX = 500;
const DONE_LINE = /^data:\s*\[DONE\]\s*$/;

export function createStreamReader(opts: StreamReaderOptions): StreamReader {
  const { dialect, providerName, revealThinking = false, onDelta, now } = opts;
  const isVenice = dialect === 'venice';
  const startedAt = now();
  const tools = createToolCallAccumulator();
  const citations: Citation[] = [];
  const stats: Omit<StreamStats, 'totalMs' | 'thinkingMs' | 'maxGapMs' | 'bytesReceived' | 'truncated' | 'toolCallCount'> = {};
  const reasoningKinds: string[] = [];
  let veniceCitations: unknown[] | undefined;
  let keepalives = 0;
  let sawDone = false;
  let text = '';
  let reasoning = '';
  let thinkOpen = false;
  let revealedReasoning = false;
  let firstAnswerAt: number | undefined;
  let firstDeltaAt: number | undefined;
  let lastDeltaAt: number | undefined;
  let maxGapMs = 0;

  const emit = (piece: string) => {
    const t = now();
    if (firstDeltaAt === undefined) firstDeltaAt = t;
    else if (lastDeltaAt !== undefined) maxGapMs = Math.max(maxGapMs, t - lastDeltaAt);
    lastDeltaAt = t;
    text += piece;
    onDelta?.(piece);
  };

  const takeUsage = (usage: Json) => {
    const put = <K extends keyof typeof stats>(key: K, value: (typeof stats)[K] | undefined) => {
      // OpenRouter keeps an earlier value when a later chunk omits it; Venice overwrites.
      if (value !== undefined || isVenice) stats[key] = value;
    };
    put('promptTokens', asCount(usage.prompt_tokens));
    put('completionTokens', asCount(usage.completion_tokens));
    put('cachedTokens', asCount(asObject(usage.prompt_tokens_details)?.cached_tokens));
    if (!isVenice) {
      put('reasoningTokens', asCount(asObject(usage.completion_tokens_details)?.reasoning_tokens));
      const searches = asCount(asObject(usage.server_tool_use)?.web_search_requests);
      if (searches !== undefined && Number.isInteger(searches) && searches >= 0) stats.webSearchRequests = searches;
      const cost = asCount(usage.cost);
      if (cost !== undefined) stats.costUsd = cost;
    }
  };

  const takeRouting = (chunk: Json, choice: Json | undefined, delta: Json | undefined) => {
    const model = asText(chunk.model);
    if (model !== undefined) stats.responseModel = model;
    const id = asText(chunk.id);
    if (id && stats.generationId === undefined) stats.generationId = id;
    const native = asText(choice?.native_finish_reason);
    if (native) stats.nativeFinishReason = native;
    const route = asText(chunk.provider) ?? asText(chunk.provider_name) ?? asText(asObject(chunk.provider)?.name);
    if (route !== undefined) stats.providerRoute = route;
    collectReasoningKinds(delta?.reasoning_details, reasoningKinds);
  };

  const takeText = (delta: Json | undefined) => {
    if (!delta) return;
    const piece = isVenice
      ? asText(delta.reasoning_content)
      : asText(delta.reasoning) ?? asText(delta.reasoning_content);
    if (piece) {
      if (!isVenice) reasoning += piece;
      if (revealThinking) {
        if (!thinkOpen) {
          emit('<think>');
          thinkOpen = true;
          revealedReasoning = true;
        }
        emit(piece);
      }
    }
    const content = asText(delta.content);
    if (content) {
      if (firstAnswerAt === undefined) firstAnswerAt = now();
      if (thinkOpen) {
        emit('</think>');
        thinkOpen = false;
      }
      emit(content);
    }
  };

  const chunk = (value: unknown) => {
    const c = asObject(value);
    if (!c) return;
    const choice = asObject(Array.isArray(c.choices) ? c.choices[0] : undefined);
    const delta = asObject(choice?.delta);
    const message = asObject(choice?.message);
    if (!isVenice) {
      if (c.error !== undefined && c.error !== null) {
        const e = c.error;
        const detail = asText(e) ?? asText(asObject(e)?.message) ?? 'request failed';
        throw new Error(`${providerName} reported a stream error: ${detail.slice(0, STREAM_ERROR_MAX)}`);
      }
      takeRouting(c, choice, delta);
    }
    const usage = asObject(c.usage);
    if (usage) takeUsage(usage);
    if (isVenice) {
      const cost = asCount(asObject(c.cost)?.usd);
      if (cost !== undefined) stats.costUsd = cost;
      const vp = asObject(c.venice_parameters);
      const dvp = asObject(delta?.venice_parameters);
      const found = vp?.web_search_citations ?? c.citations ?? dvp?.web_search_citations;
      if (Array.isArray(found)) veniceCitations = (veniceCitations ?? []).concat(found);
    } else {
      for (const list of [c.annotations, message?.annotations, delta?.annotations]) addAnnotationCitations(citations, list, ['title']);
    }
    const finish = asText(choice?.finish_reason);
    if (finish) stats.finishReason = finish;
    if (delta && 'tool_calls' in delta) tools.push(delta.tool_calls);
    if (message && 'tool_calls' in message) tools.pushFinal(message.tool_calls);
    takeText(delta);
  };

  const events = createEventParser();
  return {
    lines(lines) {
      for (const line of lines) {
        if (isCommentLine(line)) {
          keepalives++;
          continue;
        }
        if (DONE_LINE.test(line)) sawDone = true;
        events.line(line, chunk);
      }
    },
    end: () => events.end(chunk),
    finish(bytesReceived, stalled) {
      if (thinkOpen) {
        emit('</think>');
        thinkOpen = false;
      }
      const end = now();
      if (veniceCitations) addVeniceCitations(citations, veniceCitations);
      const toolCalls = tools.calls();
      const full: StreamStats = {
        totalMs: end - startedAt,
        thinkingMs: revealedReasoning ? (firstAnswerAt ?? end) - startedAt : 0,
        ...(firstDeltaAt !== undefined ? { ttftMs: firstDeltaAt - startedAt } : {}),
        maxGapMs,
        bytesReceived,
        ...stats,
        truncated: stats.finishReason === 'length',
        toolCallCount: toolCalls.length,
        ...(isVenice ? {} : { keepalives }),
        ...(!isVenice && reasoningKinds.length ? { reasoningKinds } : {}),
        ...(stalled ? { stalled: true } : {}),
        ...(sawDone ? { sawDone: true } : {}),
      };
      const reply = revealThinking ? text.trim() : removeThinkBlocks(text).trim();
      return { text: reply, reasoning, stats: full, toolCalls, citations };
    },
  };
}

export const STALL_MS = 120_000;

/** The reply of a finished stream, or the provider's empty-reply error. */
export function settleReply(
  outcome: StreamOutcome,
  opts: { dialect: StreamDialect; providerName: string; revealThinking?: boolean; modelLabel: string },
): string {
  let reply = outcome.text;
  if (reply || outcome.toolCalls.length) return reply;
  if (opts.dialect === 'venice') {
    throw new ProviderError(
      'The model returned an empty reply — it may have spent its whole token budget on hidden reasoning. Try again; if it persists, pick a different model.',
      0,
    );
  }
  if (outcome.reasoning) {
    reply = opts.revealThinking ? outcome.reasoning.trim() : removeThinkBlocks(outcome.reasoning).trim() || outcome.reasoning.trim();
    if (reply) return reply;
  }
  if (outcome.stats.stalled) {
    throw new Error(
      `${opts.providerName}'s ${opts.modelLabel} route sent nothing for ${STALL_MS / 1000}s, so the request was given up on. The model may still have been thinking — try again, and if it keeps happening that model route is running slow.`,
    );
  }
  throw new EmptyReplyError(`${opts.providerName} sent an empty reply. No usable text or tool call was received; the cause is unknown.`);
}
