// What the modules of a chat road share: the store and the window's hooks, the
// state of every reply in flight (abort controllers, streamed text, journals,
// watchdogs), the one repaint timer of the live replies, and the request that
// streams a model call into its generation.

import type { FrameStore, Generation } from '../../store/frame-store';
import type { Conversation } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import type { ChatMessage, ChatStreamRequest, FunctionTool, ThinkingLevel } from '../../providers/chat-request';
import type { StreamActivity, StreamStats } from '../../providers/stream-reader';
import type { ToolCall } from '../../providers/tool-calls';
import type { WireTrace } from '../../providers/wire-trace';
import type { CacheRoad } from '../cache/cache-road';
import { createReplyJournals } from './journal';
import type { AnswerStart } from './leaked-planning';
import { chatDocumentSplit, type DocumentSplit } from './reference-documents';
import type { PromptParts } from './request-messages';
import { createWatchdogs } from './watchdogs';
import { soonOrWithInput } from '../../common/with-input';
import type { ToolResult } from './web-search';
import type { PendingDoc } from '../attachments/attachment-rules';
import type { DistillImages, Scoping } from './send-dispatch';
import type { Scope } from '../sizing/request-sizer';
import type { AnvilPanel } from '../../anvil/anvil-rules';

export const REPAINT_MS = 60;
export const LIVE_EVERY_MS = 1_500;

/**
 * What a command typed at the start of the draft did: false when the text was
 * none, true when it ran (the composer clears), or the text saying why it must
 * wait (the draft stays).
 */
export type SlashCommandRun = boolean | { waits: string };

export interface ChatRoadDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  appendWireCall?(generationId: string, label: string, trace: WireTrace): Promise<void>;
  deviceId(): string;
  /** Rewrites the live snapshot. */
  publishLive?: () => void;
  /** The main window's Anvil: whether it is open, and showing the panels the model set. */
  anvil?: () => { stillOpen(): Promise<boolean>; publish(panels: AnvilPanel[]): void };
  /** Tools other features offer the model (listed before `web_search`) and their handler. */
  otherTools?(chat: Conversation, settings: Settings, supportsTools: boolean): { tools: FunctionTool[]; handle(call: ToolCall): Promise<ToolResult> } | undefined;
  /** How long a run waits for the classifier (2.5 s). */
  decisionsTimeoutMs?: number;
  /** Texts other features add to a request. */
  promptParts?(chat: Conversation, settings: Settings, generation: Generation): PromptParts;
  /** A raw image that is a fresh screen capture: its message is stored as a screenshot message. */
  isScreenCapture?(image: string): boolean;
  /** Runs once a user message with raw images is stored (their description for the history). */
  onUserImages?(chatId: string, messageId: string, images: string[], shot: boolean): void;
  /** The classifier's pick of where the answer starts in a reply that opened with planning; nothing when it could not say. */
  askAnswerStart?: (settings: Settings, paragraphs: string[]) => Promise<AnswerStart | undefined>;
  /** Tells the sizing study that the user asked again for the answer to this question. */
  recordRedoFeedback?: (chatId: string, questionId: string, feedback: 'redo' | 'sharper') => void;
  now?: () => number;
  /** Traces, the cache check and the end of keep-warm pings. */
  cache?: Pick<CacheRoad, 'passStarted' | 'passStats' | 'replyWarning' | 'finishPing'>;
  /** Runs a command typed at the start of the draft ("/compact"). */
  runSlashCommand?: (text: string, chatId: string | undefined) => SlashCommandRun;
  /** Every normal reply once stored (the sizing study completes its record). */
  onReplyCommitted?: (chatId: string, anchorId: string | undefined, content: string) => void;
  /** The request sizer's step before a send (the scope question). */
  scoping?: Scoping;
  /** Every generation that starts on a head (keep-warm moves its window on). */
  onGenerationStart?: (chatId: string, generation: Generation) => void;
  /** An armed team mode or Call In takes the send; nothing hands it back to this road. */
  teamSend?: (draft: { text: string; images: readonly string[]; docs: readonly PendingDoc[]; web: boolean; plan: boolean; doc: boolean; stillWriting(): boolean }) => SendResult | undefined;
  /** A team run is writing a reply of its own: Redo, Continue and Resend wait, so one question keeps one live answer. */
  teamBusy?: () => boolean;
  /** Describes images for a model that cannot take them (the image choice's "Describe & send"). */
  distillImages?: DistillImages;
}

export interface SendOptions {
  rawImages?: string[];
  displayImages?: string[];
  attachmentsText?: string;
  files?: { name: string }[];
  meta?: string;
  web?: boolean;
  plan?: boolean;
  doc?: boolean;
  scope?: Scope;
}

/** The latest pass of a chat that was not a ping, as keep-warm replays it. */
export interface LastRequest {
  model: string;
  messages: ChatMessage[];
  temperature: number;
  stripVeniceSystemPrompt: boolean;
  revealThinking: boolean;
  thinkingLevel: ThinkingLevel;
  tools?: FunctionTool[];
}

/** A held send (the context warning, the image choice) is not accepted yet; the image choice has taken the draft's copy. */
export type SendResult = { accepted: true; chatId: string } | { accepted: false; held?: 'context' | 'images' | 'scope' };

export const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createRoadContext(store: FrameStore, deps: ChatRoadDeps) {
  const now = deps.now ?? Date.now;
  const journals = createReplyJournals();
  const controllers = new Map<string, AbortController>();
  const answerNowIds = new Set<string>();
  const texts = new Map<string, string>();
  const watchdogs = new Map<string, ReturnType<typeof createWatchdogs>>();
  const pending = new Map<string, { chatId: string; fields: Partial<Generation> }>();
  const running = new Set<Promise<void>>();
  let cancelRepaint: (() => void) | undefined;
  let liveTicker: ReturnType<typeof setInterval> | undefined;
  const publish = () => deps.publishLive?.();
  const lastRequests = new Map<string, LastRequest>();
  const chatOf = (id: string) => store.state.conversations.find((c) => c.id === id);

  /** While any chat has a reply queued or running: the snapshot once now, every 1.5 s, and once when the last ends. */
  function tickLive(): void {
    const busy = store.isGenerating();
    if (busy && !liveTicker) {
      publish();
      liveTicker = setInterval(publish, LIVE_EVERY_MS);
    } else if (!busy && liveTicker) {
      clearInterval(liveTicker);
      liveTicker = undefined;
      publish();
    }
  }
  const generationsOf = (chatId: string) => store.state.generations[chatId] ?? [];
  const generationOf = (chatId: string, id: string) => generationsOf(chatId).find((g) => g.id === id);

  // Generations and the shared repaint

  function patchGeneration(chatId: string, id: string, fields: Partial<Generation>): void {
    const list = generationsOf(chatId);
    if (!list.some((g) => g.id === id)) return;
    store.setGenerations(chatId, list.map((g) => (g.id === id ? { ...g, ...fields } : g)));
  }

  /**
   * Merges fields at the next repaint; text and timings of every streaming reply share one 60 ms timer
   * (longer while the user types), cut short by the user's next key or click, so that their frame draws the pieces too.
   */
  function patchSoon(chatId: string, id: string, fields: Partial<Generation>): void {
    const entry = pending.get(id) ?? { chatId, fields: {} };
    Object.assign(entry.fields, fields);
    pending.set(id, entry);
    cancelRepaint ??= soonOrWithInput(flushRepaint, REPAINT_MS);
  }

  function flushRepaint(): void {
    cancelRepaint?.();
    cancelRepaint = undefined;
    const byChat = new Map<string, Map<string, Partial<Generation>>>();
    for (const [id, { chatId, fields }] of pending) {
      if (!byChat.has(chatId)) byChat.set(chatId, new Map());
      byChat.get(chatId)!.set(id, fields);
    }
    pending.clear();
    // Every chat's pieces in one change of the store: one round of its listeners for all.
    const lists = new Map<string, readonly Generation[]>();
    for (const [chatId, changes] of byChat) {
      const list = generationsOf(chatId);
      if (list.some((g) => changes.has(g.id))) lists.set(chatId, list.map((g) => (changes.has(g.id) ? { ...g, ...changes.get(g.id) } : g)));
    }
    if (lists.size) store.setGenerationsOf(lists);
  }

  function onDelta(chatId: string, id: string, piece: string): void {
    const text = (texts.get(id) ?? '') + piece;
    texts.set(id, text);
    journals.append(id, piece);
    const at = now();
    const g = { ...generationOf(chatId, id), ...pending.get(id)?.fields } as Generation;
    const fields: Partial<Generation> = { text, lastDeltaAt: at, lastSignalAt: at };
    if (g.firstDeltaAt === undefined) fields.firstDeltaAt = at;
    else if (g.lastDeltaAt !== undefined) fields.liveMaxGapMs = Math.max(g.liveMaxGapMs ?? 0, at - g.lastDeltaAt);
    const warnings = watchdogs.get(id)?.push(piece, text, g);
    patchSoon(chatId, id, { ...fields, ...warnings });
  }

  function onActivity(chatId: string, id: string, activity: StreamActivity): void {
    const g = { ...generationOf(chatId, id), ...pending.get(id)?.fields } as Generation;
    patchSoon(chatId, id, {
      lastSignalAt: activity.at,
      ...(activity.keepalive ? { lastKeepaliveAt: activity.at, keepalives: (g.keepalives ?? 0) + 1 } : {}),
    });
  }

  function onStats(chatId: string, id: string, stats: StreamStats): void {
    patchSoon(chatId, id, {
      promptTokens: stats.promptTokens,
      completionTokens: stats.completionTokens,
      cachedTokens: stats.cachedTokens,
      costUsd: stats.costUsd,
      ...(stats.providerRoute ? { routeHost: stats.providerRoute } : {}),
    });
  }

  // Every model call of a run streams into its generation

  function request(settings: Settings, model: string, messages: ChatMessage[], chatId: string, id: string, label: string, extra: Partial<ChatStreamRequest>): ChatStreamRequest {
    return {
      model,
      messages,
      apiKey: '',
      thinkingLevel: (chatOf(chatId)?.thinkingLevel || settings.thinkingLevel) as ThinkingLevel,
      revealThinking: true,
      signal: controllers.get(id)?.signal,
      onDelta: (piece) => onDelta(chatId, id, piece),
      onActivity: (a) => onActivity(chatId, id, a),
      onStats: (s) => onStats(chatId, id, s),
      onWire: deps.appendWireCall ? (trace) => void deps.appendWireCall!(id, label, trace) : undefined,
      ...extra,
    };
  }

  /** The documents the chat sends: its split into full and on-demand ones. */
  function documentsOf(chat: Conversation, settings: Settings): DocumentSplit {
    const { always, onDemand, missing } = chatDocumentSplit(store.state, chat, settings);
    if (missing.length) console.warn('attachments not on the shelf (yet?):', missing);
    return { always, onDemand };
  }

  return {
    store,
    deps,
    now,
    journals,
    controllers,
    answerNowIds,
    texts,
    watchdogs,
    pending,
    running,
    lastRequests,
    publish,
    chatOf,
    generationsOf,
    generationOf,
    tickLive,
    patchGeneration,
    flushRepaint,
    onDelta,
    onStats,
    request,
    documentsOf,
  };
}

export type RoadContext = ReturnType<typeof createRoadContext>;
