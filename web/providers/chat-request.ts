// One chat request and the request bodies each provider dialect expects.

import { catalogHostOf, modelVendor } from '../models/catalogue';
import type { Citation, StreamActivity, StreamStats } from './stream-reader';
import type { ToolCall } from './tool-calls';
import type { WireTrace } from './wire-trace';

export type ThinkingLevel = 'auto' | 'off' | 'low' | 'medium' | 'high' | 'ultra';
export type HostPreference = 'default' | 'price' | 'throughput' | 'custom';

/** A `Message`-shaped entry of a request. */
export interface ChatMessage {
  role: string;
  content: string;
  images?: string[];
  toolCalls?: ToolCall[];
  toolCallId?: string;
}

export interface FunctionTool {
  type: 'function';
  function: { name: string; description?: string; parameters?: unknown };
}

export interface ChatStreamRequest {
  model: string;
  messages: ChatMessage[];
  apiKey: string;
  temperature?: number;
  maxTokens?: number;
  tools?: FunctionTool[];
  toolChoice?: unknown;
  thinkingLevel?: ThinkingLevel;
  revealThinking?: boolean;
  webSearch?: string;
  stripVeniceSystemPrompt?: boolean;
  orProviderSort?: HostPreference | string;
  orProviderPin?: string;
  orProviderPinSoft?: boolean;
  orMaxPrice?: Record<string, unknown>;
  noRetry?: boolean;
  signal?: AbortSignal;
  onDelta?: (piece: string) => void;
  onStats?: (stats: StreamStats) => void;
  onToolCalls?: (calls: ToolCall[]) => void;
  onCitations?: (citations: Citation[]) => void;
  onActivity?: (activity: StreamActivity) => void;
  onWire?: (trace: WireTrace) => void;
}

export const DEFAULT_TEMPERATURE = 0.85;
export const WEB_SEARCH_TOOL = { type: 'openrouter:web_search' } as const;

export type WireMessage = Record<string, unknown>;
export type RequestBody = Record<string, unknown>;

export function toWireMessage(m: ChatMessage): WireMessage {
  if (m.toolCallId) return { role: 'tool', tool_call_id: m.toolCallId, content: m.content };
  const wire: WireMessage = { role: m.role };
  if (m.images && m.images.length) {
    const parts: unknown[] = m.content.trim() ? [{ type: 'text', text: m.content }] : [];
    for (const url of m.images) parts.push({ type: 'image_url', image_url: { url } });
    wire.content = parts;
  } else {
    wire.content = m.content;
  }
  if (m.toolCalls && m.toolCalls.length) {
    wire.tool_calls = m.toolCalls.map((c) => ({ id: c.id, type: 'function', function: { name: c.name, arguments: c.arguments } }));
  }
  return wire;
}

const effectiveLevel = (level?: ThinkingLevel) => (!level || level === 'auto' ? 'medium' : level);
export const isWebSearchOn = (webSearch?: string) => !!webSearch && webSearch !== 'off';
const hasTools = (tools?: FunctionTool[]): tools is FunctionTool[] => !!tools && tools.length > 0;

export function veniceRequestBody(req: ChatStreamRequest): RequestBody {
  const level = effectiveLevel(req.thinkingLevel);
  const body: RequestBody = {
    model: req.model,
    messages: req.messages.map(toWireMessage),
    temperature: req.temperature ?? DEFAULT_TEMPERATURE,
  };
  if (req.maxTokens) body.max_tokens = req.maxTokens;
  body.stream = true;
  body.stream_options = { include_usage: true };
  if (level !== 'off') body.reasoning_effort = level === 'ultra' ? 'xhigh' : level;
  if (hasTools(req.tools)) {
    body.tools = req.tools;
    body.tool_choice = req.toolChoice ?? 'auto';
  }
  const params: Record<string, unknown> = {
    include_venice_system_prompt: !req.stripVeniceSystemPrompt,
    disable_thinking: level === 'off',
    strip_thinking_response: level === 'off' || !req.revealThinking,
  };
  if (isWebSearchOn(req.webSearch)) {
    params.enable_web_search = req.webSearch;
    params.enable_web_citations = true;
    params.include_search_results_in_stream = true;
  }
  body.venice_parameters = params;
  return body;
}

/** The OpenRouter host a request is sent to: the catalogue's, the vendor's under "default", else the pin. */
export function effectiveHost(req: Pick<ChatStreamRequest, 'model' | 'orProviderSort' | 'orProviderPin'>): string | undefined {
  const fixed = catalogHostOf(req.model);
  if (fixed) return fixed;
  if (req.orProviderSort === 'default') return modelVendor(req.model);
  return req.orProviderPin?.trim() || undefined;
}

export function openRouterRoutingObject(req: ChatStreamRequest): Record<string, unknown> {
  const host = effectiveHost(req);
  let routing: Record<string, unknown>;
  if (host) {
    const fixed = catalogHostOf(req.model) === host;
    routing = {
      order: [host],
      allow_fallbacks: !fixed && (req.orProviderSort === 'default' || req.orProviderPinSoft === true),
      data_collection: 'deny',
    };
  } else {
    routing = { data_collection: 'deny' };
    if (req.orProviderSort === 'price' || req.orProviderSort === 'throughput') routing.sort = req.orProviderSort;
  }
  if (req.orMaxPrice) {
    routing.max_price = req.orMaxPrice;
    routing.require_parameters = true;
    if (host) routing.only = [host];
  }
  return routing;
}

export function openRouterRequestBody(req: ChatStreamRequest, routeway: boolean): RequestBody {
  const level = effectiveLevel(req.thinkingLevel);
  const search = isWebSearchOn(req.webSearch);
  const body: RequestBody = {
    model: routeway && search ? `${req.model}@online` : req.model,
    messages: req.messages.map(toWireMessage),
    temperature: req.temperature ?? DEFAULT_TEMPERATURE,
  };
  if (req.maxTokens) body.max_tokens = req.maxTokens;
  body.stream = true;
  body.usage = { include: true };
  const tools: unknown[] = [...(!routeway && search ? [WEB_SEARCH_TOOL] : []), ...(req.tools ?? [])];
  if (tools.length) body.tools = tools;
  if (hasTools(req.tools)) body.tool_choice = req.toolChoice ?? 'auto';
  if (routeway) {
    body.reasoning_effort = level === 'off' ? 'none' : level === 'ultra' ? 'high' : level;
  } else {
    body.reasoning = level === 'off' ? { enabled: false } : { effort: level === 'ultra' ? 'high' : level };
    body.provider = openRouterRoutingObject(req);
  }
  return body;
}

/** The non-streamed tool turn, the same for every provider: no reasoning field, no routing object. */
export function toolTurnBody(req: ChatStreamRequest): RequestBody {
  return {
    model: req.model,
    messages: req.messages,
    tools: req.tools,
    tool_choice: 'auto',
    temperature: req.temperature ?? 0.2,
    stream: false,
  };
}
