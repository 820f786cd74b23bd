// The Model Tester's rounds in the main window: every contender streams at
// once; each finished reply is committed with the chat (so rounds sync); one
// round per test chat at a time.

import type { FrameStore } from '../store/frame-store';
import { newId } from '../common/ids';
import { nextChatSeq } from '../storage/conversation';
import type { Conversation } from '../storage/records';
import type { Settings } from '../storage/settings';
import { isGatedModel, modelLabel } from '../models/catalogue';
import type { ChatStreamRequest } from '../providers/chat-request';
import type { StreamStats } from '../providers/stream-reader';
import { splitThinking } from '../common/text-tags';
import { errorMessage } from './team-call';
import { callEnding, type CallEnding } from '../chat/generation/reply-endings';
import { DEFAULT_LINE_UP, crownIn, modelTestMessages, padHosts, type ModelTestReply, type ModelTestRound, type ModelTestState } from './model-test';

export const NEW_TEST_TITLE = 'New model test';
const LIVE_MS = 120;
export const STALLED_TEXT = 'The stream stalled; this reply is incomplete.';
export const UNTERMINATED_TEXT = 'The stream ended before it finished; this reply is incomplete.';
const UNFINISHED: Partial<Record<CallEnding, string>> = { stalled: STALLED_TEXT, cut: UNTERMINATED_TEXT };

export interface TesterDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  now?: () => number;
}

export function newModelTest(list: readonly Conversation[], now: number): Conversation {
  return {
    id: newId(), seq: nextChatSeq(list), title: NEW_TEST_TITLE, messages: [], mode: 'single',
    arena: { models: [...DEFAULT_LINE_UP], hosts: [null, null, null], contextMode: 'winner', rounds: [] } satisfies ModelTestState,
    createdAt: now, updatedAt: now,
  };
}

export const arenaOf = (chat: Conversation | undefined) => chat?.arena as ModelTestState | undefined;

/** The Model Tester tab: its view, with the newest unarchived test selected when there is one. */
export function openModelTester(store: FrameStore): void {
  store.switchMainView('arena');
  let newest: Conversation | undefined;
  for (const c of store.state.conversations) {
    if (c.arena !== undefined && !c.archived && (!newest || (c.createdAt ?? 0) > (newest.createdAt ?? 0))) newest = c;
  }
  if (newest) store.selectChat(newest.id);
}

export function createModelTester(store: FrameStore, deps: TesterDeps) {
  const now = deps.now ?? Date.now;
  const rounds = new Map<string, AbortController>();
  const live = new Map<string, string>();
  const listeners = new Set<() => void>();
  let lastPaint = 0;
  let paintTimer: ReturnType<typeof setTimeout> | undefined;
  const notify = () => listeners.forEach((l) => l());
  /** Streamed text re-renders at most every 120 ms. */
  const paint = () => {
    if (paintTimer) return;
    const wait = Math.max(0, lastPaint + LIVE_MS - now());
    paintTimer = setTimeout(() => {
      paintTimer = undefined;
      lastPaint = now();
      notify();
    }, wait);
  };
  const chatOf = (id: string) => store.state.conversations.find((c) => c.id === id);

  /** Line-up and rule edits: a small field change of the test. */
  function patchModelTest(chatId: string, patch: Partial<ModelTestState>): void {
    const arena = arenaOf(chatOf(chatId));
    if (!arena) return;
    const next = { ...arena, ...patch };
    void store.patchConversation(chatId, { arena: { ...next, hosts: padHosts(next.hosts, next.models.length) } });
  }

  /** Rounds, replies and crowns are committed with the chat, so they sync. */
  function commitArena(chatId: string, change: (arena: ModelTestState) => ModelTestState, fields: Partial<Conversation> = {}): void {
    const chat = chatOf(chatId);
    const arena = arenaOf(chat);
    if (chat && arena) void store.commitConversation({ ...chat, ...fields, arena: change(arena) });
  }

  const patchRound = (roundId: string, change: (r: ModelTestRound) => ModelTestRound) => (a: ModelTestState) => ({ ...a, rounds: a.rounds.map((r) => (r.id === roundId ? change(r) : r)) });

  function patchModelTestReply(chatId: string, roundId: string, replyId: string, patch: Partial<ModelTestReply>, costUsd?: number): void {
    commitArena(chatId, (a) => ({
      ...patchRound(roundId, (r) => ({ ...r, replies: r.replies.map((x) => (x.id === replyId ? { ...x, ...patch } : x)) }))(a),
      ...(costUsd !== undefined ? { costUsd: (a.costUsd ?? 0) + costUsd } : {}),
    }));
  }

  async function runModelTestRound(chatId: string, prompt: string): Promise<void> {
    const chat = chatOf(chatId);
    const arena = arenaOf(chat);
    const text = prompt.trim();
    if (!chat || !arena || !text || rounds.has(chatId)) return;
    const settings = store.state.settings;
    const locked = arena.models.find((m) => isGatedModel(m) && settings.fableArmed !== true);
    if (locked) {
      store.showError(`${modelLabel(locked)} is locked — arm it in Settings or drop it from the arena.`);
      return;
    }
    const controller = new AbortController();
    rounds.set(chatId, controller);
    const hosts = padHosts(arena.hosts, arena.models.length);
    const round: ModelTestRound = {
      id: newId(), prompt: text, at: now(),
      replies: arena.models.map((model, i) => ({ id: newId(), model, text: '', status: 'streaming', ...(hosts[i] ? { host: hosts[i]! } : {}) })),
    };
    commitArena(chatId, (a) => ({ ...a, rounds: [...a.rounds, round] }), chat.title === NEW_TEST_TITLE ? { title: text.slice(0, 48) } : {});
    notify();
    await Promise.all(round.replies.map(async (reply) => {
      const started = now();
      let stats: StreamStats | undefined;
      live.set(reply.id, '');
      try {
        const answer = await deps.streamChatCompletion(store.state.settings, {
          model: reply.model, apiKey: '', messages: modelTestMessages(settings, arena, reply.model, text),
          temperature: settings.temperature, stripVeniceSystemPrompt: settings.stripVeniceSystemPrompt, revealThinking: false,
          ...(reply.host ? { orProviderPin: reply.host } : {}),
          signal: controller.signal,
          onStats: (s) => (stats = s),
          onDelta: (piece) => {
            live.set(reply.id, (live.get(reply.id) ?? '') + piece);
            paint();
          },
        });
        const cost = stats?.costUsd && stats.costUsd > 0 ? stats.costUsd : undefined;
        const body = splitThinking(answer).content.trim();
        // A stream given up on or cut off mid-reply is kept, but not as a finished answer the next round builds on.
        const unfinished = UNFINISHED[callEnding(stats)];
        const ending = unfinished ? { status: 'error' as const, error: unfinished } : { status: 'done' as const };
        patchModelTestReply(chatId, round.id, reply.id, { text: body, ...ending, ms: now() - started, ...(cost ? { costUsd: cost } : {}) }, cost);
      } catch (e) {
        const error = controller.signal.aborted ? 'Stopped.' : errorMessage(e).slice(0, 200);
        patchModelTestReply(chatId, round.id, reply.id, { text: splitThinking(live.get(reply.id) ?? '').content.trim(), status: 'error', error, ms: now() - started });
      } finally {
        live.delete(reply.id);
      }
    }));
    rounds.delete(chatId);
    notify();
  }

  return {
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    running: (chatId: string) => rounds.has(chatId),
    liveText: (replyId: string) => live.get(replyId),
    newModelTest(): Conversation {
      const chat = newModelTest(store.state.conversations, now());
      void store.commitConversation(chat);
      store.openChat(chat.id);
      store.switchMainView('arena');
      return chat;
    },
    patchModelTest,
    patchModelTestReply,
    runModelTestRound,
    crownReply: (chatId: string, roundId: string, replyId: string) => commitArena(chatId, patchRound(roundId, (r) => crownIn(r, replyId))),
    stopRound: (chatId: string) => rounds.get(chatId)?.abort(),
  };
}

export type ModelTester = ReturnType<typeof createModelTester>;
