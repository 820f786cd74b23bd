// The prompt-cache side of the send road: a trace per pass, the last request
// of each chat (what keep-warm replays), the cache check after a reply, and the
// end of a keep-warm ping. Every chat change is built from the chat as it is
// when the change lands.

import { lastPrompt, ttlMin } from '../../store/cache-figures';
import type { CacheTrace, ColdEntry } from '../../store/cache-records';
import type { FrameStore, Generation } from '../../store/frame-store';
import { newId } from '../../common/ids';
import { recordModelCall } from '../../storage/model-cache';
import type { Conversation, Message } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import type { ChatMessage, ChatStreamRequest } from '../../providers/chat-request';
import type { StreamStats } from '../../providers/stream-reader';
import { splitThinking } from '../../common/text-tags';
import { cacheMissWarning, pingColdWarning, pingDetail, prefixChange } from './cache-check';
import { newTrace, usageFields } from './cache-trace';

export const EMPTY_PING_REPLY = '(empty reply)';
export const REPLAY_MAX_TOKENS = 16;

export interface TraceStore {
  traces(chatId: string): readonly CacheTrace[];
  appendCacheTrace(chatId: string, trace: CacheTrace): void;
  updateCacheTrace(chatId: string, traceId: string, fields: Partial<CacheTrace>): void;
}

export interface ColdLog {
  addColdEntry(entry: ColdEntry): void;
}

export interface CacheRoadDeps {
  traces: TraceStore;
  coldLog: ColdLog;
  deviceId(): string;
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  now?: () => number;
}

/**
 * What the last non-ping pass of a chat sent: replayed by keep-warm while a reply
 * runs. It keeps no web search: a replay only re-reads the prefix and must never
 * run a search the provider bills.
 */
export type LastRequest = Pick<ChatStreamRequest, 'model' | 'messages' | 'temperature' | 'stripVeniceSystemPrompt' | 'revealThinking' | 'thinkingLevel' | 'tools'>;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createCacheRoad(store: FrameStore, deps: CacheRoadDeps) {
  const now = deps.now ?? Date.now;
  const lastRequests = new Map<string, LastRequest>();
  const replaying = new Set<string>();
  const chatOf = (id: string) => store.state.conversations.find((c) => c.id === id);

  function noteCold(chatId: string, kind: 'confirmed' | 'suspected', detail: string): void {
    deps.coldLog.addColdEntry({ ts: now(), kind, detail, chatId, chatTitle: chatOf(chatId)?.title ?? '' });
  }

  /** A ping or replay that found the cache cold: logged and noted; the text goes on the stored ping. */
  function coldPing(chatId: string, prompt: number, cached: number | undefined): string | undefined {
    const warning = pingColdWarning(prompt, cached);
    if (warning) {
      store.logEvent('cache_compromised', warning);
      noteCold(chatId, 'confirmed', warning);
    }
    return warning;
  }

  function pingMessage(content: string, startedAt: number, prompt: number, stats: StreamStats | undefined, warning: string | undefined): Message {
    return {
      id: newId(),
      role: 'assistant',
      ping: true,
      content: content.trim() || EMPTY_PING_REPLY,
      startedAt,
      promptTokens: prompt,
      ...(stats?.cachedTokens !== undefined ? { cachedTokens: stats.cachedTokens } : {}),
      ...(stats?.costUsd !== undefined ? { costUsd: stats.costUsd } : {}),
      ...(warning ? { cacheWarn: warning } : {}),
    };
  }

  /** The chat without the ping's question, with the ping's reply at the end when there is one. */
  async function settlePing(chatId: string, questionId: string | undefined, reply?: Message): Promise<void> {
    const chat = chatOf(chatId);
    if (!chat) return;
    const messages = chat.messages.filter((m) => m.id !== questionId);
    await store.commitConversation({ ...chat, messages: reply ? [...messages, reply] : messages });
  }

  return {
    lastRequest: (chatId: string) => lastRequests.get(chatId),

    passStarted(chatId: string, generation: Generation, pass: number, request: ChatStreamRequest): void {
      deps.traces.appendCacheTrace(chatId, newTrace(generation.id, pass, now(), request, store.state.settings));
      if (generation.ping) return;
      const { model, messages, temperature, stripVeniceSystemPrompt, revealThinking, thinkingLevel, tools } = request;
      lastRequests.set(chatId, { model, messages, temperature, stripVeniceSystemPrompt, revealThinking, thinkingLevel, ...(tools ? { tools } : {}) });
    },

    passStats(chatId: string, generationId: string, pass: number, stats: StreamStats): void {
      const id = `${generationId}:${pass}`;
      deps.traces.updateCacheTrace(chatId, id, usageFields(deps.traces.traces(chatId).find((t) => t.id === id), stats));
    },

    /** After a normal reply: the cache-miss warning to store on it, or none (a prefix change is only logged). */
    replyWarning(chatId: string, generation: Generation, prompt: number | undefined, cached: number | undefined): string | undefined {
      const chat = chatOf(chatId);
      if (!chat) return undefined;
      const prior = lastPrompt(chat)?.tokens;
      const model = chat.model || store.state.settings.model;
      const ttl = ttlMin(model, prior ?? 0, store.state.settings).minutes;
      const changed = prefixChange(deps.traces.traces(chatId), generation.id);
      if (changed) {
        store.logEvent('cache_prefix_changed', `${changed} — cold read expected, not warned`);
        return undefined;
      }
      const elapsedMs = generation.startedAt !== undefined && generation.prevApiAt !== undefined ? generation.startedAt - generation.prevApiAt : undefined;
      const warning = cacheMissWarning({ elapsedMs, ttlMinutes: ttl, prior, prompt, cached });
      if (warning) {
        store.logEvent('cache_compromised', warning);
        noteCold(chatId, 'confirmed', warning);
      }
      return warning;
    },

    /** A ping's end: its question goes; a finished ping leaves its reply at the end of the chat. */
    async finishPing(chatId: string, generation: Generation, outcome: { reply: string; stats?: StreamStats; promptEstimate: number } | undefined): Promise<void> {
      if (!outcome) return settlePing(chatId, generation.anchorId);
      const prompt = outcome.stats?.promptTokens ?? outcome.promptEstimate;
      const cached = outcome.stats?.cachedTokens;
      const warning = coldPing(chatId, prompt, cached);
      const reply = pingMessage(splitThinking(outcome.reply).content, generation.startedAt ?? now(), prompt, outcome.stats, warning);
      await settlePing(chatId, generation.anchorId, reply);
      store.logEvent('cache_ping', pingDetail(prompt, cached, outcome.stats?.costUsd));
    },

    isReplaying: (chatId: string) => replaying.has(chatId),

    /**
     * Keep-warm while a reply runs: the chat's last request once more, 16 tokens,
     * nothing streamed, and no second try on an empty answer (its prompt is billed
     * too). True when it landed; false when it failed or there was nothing to replay.
     */
    async replay(chatId: string): Promise<boolean> {
      const last = lastRequests.get(chatId);
      if (!last || replaying.has(chatId)) return false;
      replaying.add(chatId);
      try {
        let stats: StreamStats | undefined;
        const raw = await deps.streamChatCompletion(store.state.settings, { ...last, messages: last.messages as ChatMessage[], apiKey: '', maxTokens: REPLAY_MAX_TOKENS, noRetry: true, onStats: (s) => (stats = s) });
        const prompt = stats?.promptTokens ?? Math.ceil(last.messages.map((m) => m.content).join('\n\n').length / 4);
        const warning = coldPing(chatId, prompt, stats?.cachedTokens);
        const at = now();
        const chat = chatOf(chatId);
        if (chat) {
          const reply = pingMessage(splitThinking(raw).content.trim() || raw, at, prompt, stats, warning);
          const stamped: Conversation = { ...chat, messages: [...chat.messages, reply], lastApiAt: at, lastApiDevice: deps.deviceId(), modelCache: recordModelCall(chat.modelCache, last.model, at, deps.deviceId()) };
          await store.commitConversation(stamped);
        }
        store.logEvent('cache_ping', 'mid-generation replay (keep-warm)');
        return true;
      } catch (e) {
        store.logEvent('cache_ping_fail', errorText(e).slice(0, 120));
        return false;
      } finally {
        replaying.delete(chatId);
      }
    },
  };
}

export type CacheRoad = ReturnType<typeof createCacheRoad>;
