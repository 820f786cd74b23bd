// One request trace per pass: what the request sent (its settings and the shape
// of its message list) and, once the usage arrives, what came back cached. The
// signatures let a later check tell whether the cached prefix could have held.

import type { CacheTrace } from '../../store/cache-records';
import { catalogHostOf, isOpenRouterModel } from '../../models/catalogue';
import type { ChatMessage, ChatStreamRequest } from '../../providers/chat-request';
import type { StreamStats } from '../../providers/stream-reader';

/** The unsigned 32-bit djb2 hash of the text's code units, in base 36. */
export function signature(text: string): string {
  let h = 5381;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 33) + text.charCodeAt(i)) >>> 0;
  return h.toString(36);
}

export interface MessageSegment {
  index: number;
  role: string;
  chars: number;
  charStart: number;
  charEnd: number;
  estimatedTokenStart: number;
  estimatedTokenEnd: number;
  contentSignature: string;
  imageCount: number;
}

export function messageSegments(messages: readonly ChatMessage[]): MessageSegment[] {
  let chars = 0;
  let tokens = 0;
  return messages.map((m, index) => {
    const length = m.content.length;
    const cost = Math.max(1, Math.ceil(length / 4));
    const segment: MessageSegment = {
      index,
      role: m.role,
      chars: length,
      charStart: chars,
      charEnd: chars + length,
      estimatedTokenStart: tokens,
      estimatedTokenEnd: tokens + cost,
      contentSignature: signature(m.content),
      imageCount: m.images?.length ?? 0,
    };
    chars += length;
    tokens += cost;
    return segment;
  });
}

function systemPrefix(messages: readonly ChatMessage[]): string {
  const end = messages.findIndex((m) => m.role !== 'system');
  return messages.slice(0, end < 0 ? messages.length : end).map((m) => m.content).join('\n\n');
}

export interface TraceSettings {
  orProviderPins?: Record<string, string>;
}

/** The trace of a pass as it goes out: `id` is "<generation id>:<pass>". */
export function newTrace(generationId: string, pass: number, at: number, request: ChatStreamRequest, settings: TraceSettings): CacheTrace {
  const { model, messages } = request;
  const openrouter = isOpenRouterModel(model);
  const upstreamHost = openrouter ? (settings.orProviderPins?.[model] ?? catalogHostOf(model)) : undefined;
  const segments = messageSegments(messages);
  return {
    id: `${generationId}:${pass}`,
    at,
    pass,
    model,
    provider: openrouter ? 'openrouter' : 'venice',
    ...(upstreamHost ? { upstreamHost } : {}),
    routing: upstreamHost ? 'pinned' : openrouter ? 'automatic' : 'direct',
    temperature: request.temperature,
    thinkingLevel: request.thinkingLevel,
    revealThinking: request.revealThinking,
    webSearch: request.webSearch,
    stripVeniceSystemPrompt: request.stripVeniceSystemPrompt,
    messageCount: messages.length,
    promptChars: messages.reduce((n, m) => n + m.content.length, 0),
    systemPrefixChars: systemPrefix(messages).length,
    messageSignature: signature(segments.map((s) => `${s.role}:${s.chars}:${s.contentSignature}:${s.imageCount}`).join('|')),
    systemPrefixSignature: signature(systemPrefix(messages)),
    imageCount: segments.reduce((n, s) => n + s.imageCount, 0),
    messageSegments: segments,
  };
}

/** Where the reported cached tokens end, estimated on the segments' token counts. */
export function cacheBoundary(segments: readonly MessageSegment[], cachedTokens: number) {
  const at = segments.find((s) => s.estimatedTokenEnd >= cachedTokens);
  return { cachedTokens, messageIndex: at ? at.index : null, messageRole: at?.role ?? null, basis: 'estimated-char-token-boundary' };
}

/** The fields a usage report adds to its pass's trace. */
export function usageFields(trace: CacheTrace | undefined, stats: StreamStats): Partial<CacheTrace> {
  const segments = trace?.messageSegments as MessageSegment[] | undefined;
  return {
    promptTokens: stats.promptTokens,
    cachedTokens: stats.cachedTokens,
    ...(stats.cachedTokens !== undefined && segments ? { estimatedCacheBoundary: cacheBoundary(segments, stats.cachedTokens) } : {}),
    reportedRoute: stats.providerRoute,
    completionTokens: stats.completionTokens,
    costUsd: stats.costUsd,
  };
}
