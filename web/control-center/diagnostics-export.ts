// The diagnostics file a user can send to support. It is built from named
// fields only, never by spreading a chat or the settings, and the finished text
// is swept once more for saved key values and image data, so neither a
// provider key nor a picture can leave in it.

import type { CacheTrace, ColdEntry } from '../store/cache-records';
import type { ChatMessage } from '../providers/chat-request';
import type { Conversation, Message } from '../storage/records';
import type { Settings } from '../storage/settings';
import { fitFileName } from '../common/file-names';

export const EXPORT_TYPE = 'application/json;charset=utf-8';
export const EXPORT_NOTE =
  'User-exported cache diagnostics. API keys and raw image data are intentionally omitted. Cached token positions are not exposed by the provider; messageSegments and estimatedCacheBoundary are diagnostic estimates based on the exact outbound message text and the reported cached-token count.';
export const EXPORT_LIMITATIONS = [
  'The provider reports a cached-token count, not token-by-token cache membership.',
  'OpenRouter automatic routing may not report the actual upstream host; reportedRoute is included only when the response provides one.',
  'estimatedCacheBoundary uses a rough character-to-token estimate to identify the likely message containing the cache cutoff.',
];
export const REDACTED = '<redacted>';
export const IMAGE_OMITTED = '[image data omitted]';

/** The title as a file-name part: runs of other characters become "_", at most 80 characters. */
export function exportTitlePart(title: string): string {
  const trimmed = title.trim();
  if (!trimmed) return 'chat';
  const cleaned = Array.from(trimmed.replace(/[^\p{L}\p{N}_.-]+/gu, '_')).slice(0, 80).join('');
  return /[^_]/.test(cleaned) ? cleaned : 'artifact';
}

export const exportFileName = (chat: Pick<Conversation, 'id' | 'title'>) => fitFileName(`lumaro-quarn-cache-${exportTitlePart(chat.title)}`, `-${chat.id}.json`);

export interface LastRequestShape {
  model: string;
  temperature?: number;
  stripVeniceSystemPrompt?: boolean;
  revealThinking?: boolean;
  thinkingLevel?: string;
  messages: readonly ChatMessage[];
}

export interface ExportInput {
  chat: Conversation;
  settings: Settings;
  /** The host pin of the chat's model, when it has one. */
  hostPin?: string;
  cache: { contextTokens?: number; cacheAnchor?: number; ttlMinutes: number; leftMs?: number };
  coldLog: readonly ColdEntry[];
  traces: readonly CacheTrace[];
  lastRequest?: LastRequestShape;
  now: number;
}

/** Only the named fields that are present. */
function pick<T extends object, K extends keyof T>(source: T, keys: readonly K[]): Partial<Pick<T, K>> {
  const out: Partial<Pick<T, K>> = {};
  for (const k of keys) if (source[k] !== undefined) out[k] = source[k];
  return out;
}

const MESSAGE_STATS = ['imagesDistilled', 'promptTokens', 'cachedTokens', 'tokensOut', 'tokensThinking', 'costUsd', 'startedAt', 'cacheWarn'] as const;

function exportMessage(m: Message) {
  const images = (m.images?.length ?? 0) || (m.displayImages?.length ?? 0);
  return {
    id: m.id,
    role: m.role,
    content: m.content,
    ...(m.attachmentsText !== undefined ? { attachmentsText: m.attachmentsText } : {}),
    ...(images ? { imageCount: images } : {}),
    ...pick(m, MESSAGE_STATS),
    ...(m.ping ? { ping: true } : {}),
  };
}

const ARTIFACT_FIELDS = ['id', 'name', 'kind', 'scope', 'disabled', 'compiled', 'content', 'updatedAt'] as const;

function exportArtifact(a: unknown) {
  return a && typeof a === 'object' ? pick(a as Record<(typeof ARTIFACT_FIELDS)[number], unknown>, ARTIFACT_FIELDS) : {};
}

function exportSegment(s: { on: boolean; content: string; [field: string]: unknown }) {
  return { ...pick(s as { id?: unknown; name?: unknown }, ['id', 'name']), content: s.content, on: s.on };
}

export function buildDiagnostics(input: ExportInput) {
  const { chat, settings: s, cache, lastRequest } = input;
  return {
    schemaVersion: 1,
    exportedAt: new Date(input.now).toISOString(),
    note: EXPORT_NOTE,
    limitations: EXPORT_LIMITATIONS,
    chat: {
      id: chat.id,
      title: chat.title,
      model: chat.model || s.model,
      mode: chat.mode,
      createdAt: chat.createdAt,
      updatedAt: chat.updatedAt,
      lastApiAt: chat.lastApiAt,
      summary: chat.summary,
      summaryExcluded: chat.summaryExcluded,
      recalled: chat.recalled?.map((r) => ({ id: r.id, turn: r.turn })),
      customPromptSegments: chat.customPromptSegments?.map(exportSegment),
      messages: chat.messages.map(exportMessage),
      artifacts: chat.artifacts?.map(exportArtifact),
      groupArtifactsOn: chat.groupArtifactsOn,
    },
    settings: {
      systemPromptOn: s.systemPromptOn,
      systemPrompt: s.systemPrompt,
      userSkillOn: s.userSkillOn,
      userSkill: s.userSkill,
      temperature: s.temperature,
      thinkingLevel: s.thinkingLevel,
      stripVeniceSystemPrompt: s.stripVeniceSystemPrompt,
      artifactsEnabled: s.artifactsEnabled,
      primaryArtifacts: s.primaryArtifacts,
      secondaryArtifacts: s.secondaryArtifacts,
      advancedIndex: s.advancedIndex,
      semanticRecall: s.semanticRecall,
      webSearch: s.webSearch,
      webSearchProvider: s.webSearchProvider,
      orProviderSort: s.orProviderSort,
      orProviderPin: input.hostPin ?? null,
    },
    cache: {
      contextTokens: cache.contextTokens ?? null,
      cacheAnchor: cache.cacheAnchor ?? null,
      estimatedTtlMinutes: cache.ttlMinutes,
      cacheLeftMs: cache.leftMs ?? null,
      coldEvents: input.coldLog
        .filter((e) => !e.chatId || e.chatId === chat.id)
        .map((e) => ({ ts: e.ts, kind: e.kind, detail: e.detail, chatId: e.chatId, chatTitle: e.chatTitle })),
      requestTraces: input.traces,
    },
    lastRequest: lastRequest
      ? {
          model: lastRequest.model,
          temperature: lastRequest.temperature,
          stripVeniceSystemPrompt: lastRequest.stripVeniceSystemPrompt,
          revealThinking: lastRequest.revealThinking,
          thinkingLevel: lastRequest.thinkingLevel,
          messages: lastRequest.messages.map((m) => ({ role: m.role, content: m.content, ...(m.images?.length ? { imageCount: m.images.length } : {}) })),
        }
      : null,
  };
}

/** Every value a provider key of the settings holds, current, saved or archived. */
export function keyValues(s: Settings): string[] {
  const saved = (s.savedProviderKeys ?? []).flatMap((k) => [k.key, ...(k.archived ?? []).map((a) => a.key)]);
  return [s.apiKey, s.openrouterApiKey, s.routewayApiKey, ...saved].filter((k): k is string => typeof k === 'string' && k.trim().length >= 4);
}

const DATA_IMAGE = /data:image\/[^"\\\s]*/g;

/** The file's text: two-blank indent, then any key value or image data URL that got into a text replaced. */
export function diagnosticsText(input: ExportInput): string {
  let text = JSON.stringify(buildDiagnostics(input), null, 2).replace(DATA_IMAGE, IMAGE_OMITTED);
  for (const key of keyValues(input.settings)) text = text.split(JSON.stringify(key).slice(1, -1)).join(REDACTED);
  return text;
}
