// The road from Send to a stored reply, bound to the main window's store: the
// send entry, the queue and its heads, one run per reply with the stop
// controls, and the paths that keep whatever arrived when a run fails, is
// stopped or never reaches the normal commit. Every change of a chat is built
// from the chat as it is when the change lands.

import type { FrameStore, Generation } from '../../store/frame-store';
import { effectiveModel, lastPick } from '../../store/top-bar';
import { newId } from '../../common/ids';
import { switchToBranch } from '../../storage/branches';
import type { LiveGeneration } from '../../storage/live-snapshot';
import { recordModelCall } from '../../storage/model-cache';
import type { Conversation, Message } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import { assertModelArmed } from '../../models/catalogue';
import type { ChatMessage, ChatStreamRequest, FunctionTool, ThinkingLevel } from '../../providers/chat-request';
import { addCitation } from '../../providers/citations';
import { isAbortError } from '../../providers/provider-errors';
import { openRouterWebSearch } from '../../providers/search-calls';
import type { Citation, StreamActivity, StreamStats } from '../../providers/stream-reader';
import { splitThinking } from '../../common/text-tags';
import type { ToolCall } from '../../providers/tool-calls';
import { hasProviderKey, modelBlockReason, providerKey, resolveUsableModel } from '../../models/usable-model';
import { estimateCostUsd } from '../../providers/usage-cost';
import type { WireTrace } from '../../providers/wire-trace';
import { askDecisions, decisionProbability, deliveredQuestion, startOfRunQuestions, startOfRunRecords, type Decision } from './decisions';
import { repetitionDecision, trimRepetition } from './history-repetition';
import { correctSaveClaims } from './save-claims';
import { PROMISE_RESCUE_PROMPT, deliveredExcerpt, preferPreNudgeText, rescueContext, rescueResultLength, rescueVerdict, unkeptPromise, unrescuedDetail, type RescueReason } from './promise-rescue';
import { PING_TEXT } from '../cache/cache-check';
import type { CacheRoad } from '../cache/cache-road';
import { createReplyJournals } from './journal';
import { repairLeakedPlanning, type AnswerStart } from './leaked-planning';
import { headsOf, plannedStarts, type Head } from './queue';
import { createRecoveryOffers } from './recovery-offers';
import { continueTurn, editedTurn, redoTurn, resendTurn, type QueuedTurn } from './regenerate';
import {
  EMPTY_RESULT_TEXT,
  STREAM_FAILED_DETAIL,
  interruptedText,
  interruptedTokens,
  journalGuardReply,
  removeRecallTags,
  streamEnding,
} from './reply-endings';
import { completedMessage, completedTokens, genDoneDetail, insertAfterAnswers, rescuedTokens } from './reply-message';
import { createSemanticRecall } from './semantic-recall';
import { createRecallScanner, recallHandles, resolveRecall, RECALL_RERUNS } from './recall';
import { chatDocumentSplit, loadedIds, storedRecalls, type DocumentSplit, type ReferenceDocument } from './reference-documents';
import { estimatePrompt } from './prompt-estimate';
import { buildRequestMessages, estimateMessagesTokens, type PromptParts } from './request-messages';
import { provisionalTitle, quickTitle, takeSendSwitches } from './send-commands';
import { addUsage, NO_EARLIER_USAGE, runToolRounds, withEarlierRounds, type CallOutcome, type EarlierUsage, type ToolRoundsResult } from './tool-loop';
import { createWatchdogs } from './watchdogs';
import {
  createPreSearchMemory,
  createToolSearch,
  decideWebRoute,
  latestUserText,
  offersWebSearchTool,
  preSearchKey,
  providerWebParam,
  REUSED_DETAIL,
  unknownTool,
  webModeOf,
  WEB_SEARCH_TOOL,
  type ToolResult,
  type WebMode,
} from './web-search';
import { composerStateOf } from '../composer/composer-state';
import type { PendingDoc } from '../attachments/attachment-rules';
import { extractSay } from '../voice-notes';
import { createSendDispatch, type DistillImages, type Scoping, type TurnDraft } from './send-dispatch';
import { artifactTools, handleArtifactToolCall, SAVE_ARTIFACT, type AnvilCalls } from '../artifacts/artifact-tool';
import { ANVIL_SET } from '../../anvil/anvil-tool';
import type { AnvilPanel } from '../../anvil/anvil-rules';
import { artifactsOf, libraryArtifacts, sameName } from '../../storage/artifact-rules';
import { applyReplyChanges, type CodexMode, type ReplyChanges } from '../artifacts/commit-writes';
import { createLibrarian } from '../artifacts/librarian';
import { artifactPromptParts, previousReplyText, processReplyArtifacts } from '../artifacts/reply-artifacts';
import type { ToolSave } from '../artifacts/reply-tags';

export const REPAINT_MS = 60;
export const LIVE_EVERY_MS = 1_500;
export const BUSY_TEXT = 'This chat is still writing a reply — wait for it, or turn ZaruRoru on to send in parallel.';
export const RESCUE_PROMPT =
  "Stop reasoning now and write your COMPLETE final answer based on the reasoning above (even if it's unfinished) — directly and in full, with no further thinking. Include any <artifact>/<codex> blocks the task calls for.";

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
  /** Runs a command typed at the start of the draft ("/compact"); true when the text was one. */
  runSlashCommand?: (text: string, chatId: string | undefined) => boolean;
  /** Every normal reply once stored (the sizing study completes its record). */
  onReplyCommitted?: (chatId: string, anchorId: string | undefined, content: string) => void;
  /** The request sizer's step before a send (the scope question). */
  scoping?: Scoping;
  /** Every generation that starts on a head (keep-warm moves its window on). */
  onGenerationStart?: (chatId: string, generation: Generation) => void;
  /** An armed team mode or Call In takes the send; nothing hands it back to this road. */
  teamSend?: (draft: { text: string; images: readonly string[]; docs: readonly PendingDoc[]; web: boolean; plan: boolean; doc: boolean; stillWriting(): boolean }) => SendResult | undefined;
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
  scope?: Record<string, unknown>;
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

interface PassResult {
  reply: string;
  stats?: StreamStats;
  citations?: Citation[];
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const REFUSED: SendResult = { accepted: false };

export function createChatRoad(store: FrameStore, deps: ChatRoadDeps) {
  const now = deps.now ?? Date.now;
  const journals = createReplyJournals();
  const controllers = new Map<string, AbortController>();
  const answerNowIds = new Set<string>();
  const lastHead = new Map<string, Head>();
  const texts = new Map<string, string>();
  const watchdogs = new Map<string, ReturnType<typeof createWatchdogs>>();
  const pending = new Map<string, { chatId: string; fields: Partial<Generation> }>();
  const running = new Set<Promise<void>>();
  let repaintTimer: ReturnType<typeof setTimeout> | undefined;
  let liveTicker: ReturnType<typeof setInterval> | undefined;
  const publish = () => deps.publishLive?.();
  const recovery = createRecoveryOffers(store, publish, now);
  const preSearches = createPreSearchMemory(now);
  const lastRequests = new Map<string, LastRequest>();
  const semanticMatches = createSemanticRecall({ log: (type, detail) => store.logEvent(type, detail), warn: (text, e) => console.warn(text, e) });
  const librarian = createLibrarian(store, { streamChatCompletion: deps.streamChatCompletion, now });
  const dispatch = createSendDispatch({ store, composer: composerStateOf(store), sendUserMessage: (t, o, c) => sendUserMessage(t, o, c), busyText: BUSY_TEXT, scoping: deps.scoping, distillImages: deps.distillImages });

  const chatOf = (id: string) => store.state.conversations.find((c) => c.id === id);
  /** The chat's artifacts and the Library's, found by trimmed, case-insensitive name. */
  const artifactLookup = (chatId: string) => {
    const all = () => [...artifactsOf(chatOf(chatId)?.artifacts), ...libraryArtifacts(store.state.conversations)];
    return { find: (name: string) => all().find((a) => sameName(a.name, name)), names: () => all().map((a) => a.name) };
  };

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

  /** Merges fields at the next repaint; text and timings of every streaming reply share one 60 ms timer. */
  function patchSoon(chatId: string, id: string, fields: Partial<Generation>): void {
    const entry = pending.get(id) ?? { chatId, fields: {} };
    Object.assign(entry.fields, fields);
    pending.set(id, entry);
    repaintTimer ??= setTimeout(flushRepaint, REPAINT_MS);
  }

  function flushRepaint(): void {
    clearTimeout(repaintTimer);
    repaintTimer = undefined;
    const byChat = new Map<string, Map<string, Partial<Generation>>>();
    for (const [id, { chatId, fields }] of pending) {
      if (!byChat.has(chatId)) byChat.set(chatId, new Map());
      byChat.get(chatId)!.set(id, fields);
    }
    pending.clear();
    for (const [chatId, changes] of byChat) {
      const list = generationsOf(chatId);
      if (list.some((g) => changes.has(g.id))) store.setGenerations(chatId, list.map((g) => (changes.has(g.id) ? { ...g, ...changes.get(g.id) } : g)));
    }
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

  // Commits built from the chat as it is when they land

  /** Inserts a reply after its question in the current chat; false when the chat is gone. */
  async function insertReply(chatId: string, anchorId: string | undefined, reply: Message, fields: Partial<Conversation> = {}): Promise<boolean> {
    const chat = chatOf(chatId);
    if (!chat) return false;
    await store.commitConversation({ ...chat, ...fields, messages: insertAfterAnswers(chat.messages, anchorId, reply) });
    return true;
  }

  function markUnread(chatId: string): void {
    if (store.state.activeChatId === chatId || store.state.unreadChatIds.includes(chatId)) return;
    store.set({ unreadChatIds: [...store.state.unreadChatIds, chatId] });
  }

  // The send entry

  /** The composer's Send: guards, switches, then the send; refused sends leave the draft to the caller. */
  function sendFromComposer(draft: { text: string; web?: boolean; plan?: boolean; doc?: boolean } & Partial<Pick<TurnDraft, 'images' | 'docs'>>): SendResult {
    const settings = store.state.settings;
    const images = draft.images ?? [];
    const docs = draft.docs ?? [];
    const attached = images.length > 0 || docs.length > 0;
    if (!draft.text.trim() && !attached) return REFUSED;
    const selected = store.state.activeChatId ?? undefined;
    if (!attached && deps.runSlashCommand?.(draft.text, selected)) return { accepted: true, chatId: selected ?? '' };
    const turn = takeSendSwitches(draft.text, { web: !!draft.web, plan: !!draft.plan, doc: !!draft.doc }, settings.simpleArtifacts === true);
    if (!turn.text && !attached) {
      store.logEvent('send_blocked', 'nothing left after the slash command was stripped');
      return REFUSED;
    }
    const chat = store.activeChat();
    // A single chat writing a reply refuses the send, a swarm run's included (it asks after its own checks).
    const stillWriting = () => {
      if (!(chat && chat.mode !== 'dual' && generationsOf(chat.id).length)) return false;
      store.showError(BUSY_TEXT);
      store.logEvent('send_blocked', 'single mode is mid-reply');
      return true;
    };
    const team = deps.teamSend?.({ text: turn.text, images, docs, web: turn.web, plan: turn.plan, doc: turn.doc, stillWriting });
    if (team) return team;
    if (stillWriting()) return REFUSED;
    const model = effectiveModel(chat, settings, lastPick(store));
    const blocked = modelBlockReason(settings, model);
    if (blocked) {
      store.showError(blocked, (s) => !modelBlockReason(s, model));
      store.logEvent('send_blocked', blocked);
      store.setSettingsOpen(true);
      return REFUSED;
    }
    try {
      assertModelArmed(settings);
    } catch (e) {
      store.showError(errorText(e));
      return REFUSED;
    }
    return dispatch.fromComposer(chat?.id, { text: turn.text, images, docs, web: turn.web, plan: turn.plan, doc: turn.doc });
  }

  function titled(chat: Conversation, text: string, files: readonly { name: string }[]): Conversation {
    if (chat.title && chat.title !== 'New chat') return chat;
    return { ...chat, title: chat.quick ? quickTitle(text) : provisionalTitle(text, files) };
  }

  /** Appends the user message and queues its reply; refused while a single chat is busy. */
  function sendUserMessage(text: string, options: SendOptions = {}, chatId?: string): SendResult {
    const given = chatId ? chatOf(chatId) : store.activeChat();
    const base = given ?? store.draftNewChat(undefined);
    if (base.mode !== 'dual' && generationsOf(base.id).length) return REFUSED;
    const message: Message = {
      id: newId(),
      role: 'user',
      content: text,
      ...(options.rawImages?.length ? { images: options.rawImages } : {}),
      // A stitched grid is a screenshot when one of the images it shows is.
      ...([...(options.rawImages ?? []), ...(options.displayImages ?? [])].some((image) => deps.isScreenCapture?.(image)) ? { shot: true as const } : {}),
      ...(options.displayImages?.length ? { displayImages: options.displayImages } : {}),
      ...(options.attachmentsText ? { attachmentsText: options.attachmentsText } : {}),
      ...(options.files?.length ? { files: options.files } : {}),
      ...(options.meta ? { meta: options.meta } : {}),
      ...(options.plan ? { plan: true as const } : {}),
      ...(options.doc ? { doc: true as const } : {}),
      ...(options.scope ? { scope: options.scope } : {}),
    };
    const chat = titled({ ...base, ...(base.archived && base.quick ? { archived: false } : {}), messages: [...base.messages, message] }, text, options.files ?? []);
    void store.commitConversation(chat);
    if (message.images) deps.onUserImages?.(chat.id, message.id, message.images, message.shot === true);
    if (!given) store.openChat(chat.id);
    store.showError(null);
    queueReply(chat, message.id, {
      ...(options.web ? { web: true } : {}),
      ...(options.plan ? { plan: true } : {}),
      ...(options.doc ? { doc: true } : {}),
      ...(options.scope ? { scope: options.scope } : {}),
    });
    return { accepted: true, chatId: chat.id };
  }

  /** A queued reply to `anchorId` in `chat` (as just committed), started when a head is free. */
  function queueReply(chat: Conversation, anchorId: string, fields: Partial<Generation> = {}): void {
    const settings = store.state.settings;
    const live = store.state.liveModels.find((m) => m.id === resolveUsableModel(settings, chat.model));
    const estimate = estimatePrompt(chat, settings, { anchorId, plan: fields.plan, takesImages: live?.supportsVision !== false, documents: documentsOf(chat, settings) });
    const generation: Generation = { id: newId(), anchorId, head: null, text: '', status: 'queued', promptTokensEstimate: estimate, ...fields };
    store.setGenerations(chat.id, [...generationsOf(chat.id), generation]);
    tickLive();
    startQueuedGenerations(chat.id);
  }

  /** A keep-warm ping into an idle chat: a marked question and a reply that skips the reply pipeline. */
  function sendCachePing(chatId: string): boolean {
    const chat = chatOf(chatId);
    if (!chat || generationsOf(chatId).length) return false;
    const question: Message = { id: newId(), role: 'user', content: PING_TEXT, ping: true };
    const next = { ...chat, messages: [...chat.messages, question] };
    void store.commitConversation(next);
    queueReply(chatOf(chatId) ?? next, question.id, { ping: true });
    return true;
  }

  // New replies to questions already asked

  /** The key and lock checks before a new reply; false (with the reason shown) when it may not start. */
  function mayStartReply(): boolean {
    if (store.requireApiKey()) return false;
    try {
      assertModelArmed(store.state.settings);
    } catch (e) {
      store.showError(errorText(e));
      return false;
    }
    store.showError(null);
    return true;
  }

  /** Commits the turn's chat and queues its reply; the selected chat must be idle. */
  /** Plans and queues a new reply; `accepted` runs once the reply is sure to be queued (a refused Redo is no complaint). */
  function runTurn(chatId: string, plan: (chat: Conversation) => QueuedTurn | { error: string } | undefined, accepted?: (turn: QueuedTurn) => void): boolean {
    const chat = chatOf(chatId);
    if (!chat || generationsOf(chatId).length) return false;
    const turn = plan(chat);
    if (!turn) return false;
    if ('error' in turn) {
      store.showError(turn.error);
      return false;
    }
    if (!mayStartReply()) return false;
    accepted?.(turn);
    void store.commitConversation(turn.chat);
    queueReply(chatOf(chatId) ?? turn.chat, turn.anchorId, {
      ...(turn.redoNote ? { redoNote: turn.redoNote } : {}),
      ...(turn.tempOverride !== undefined ? { tempOverride: turn.tempOverride } : {}),
    });
    return true;
  }

  // Queue and heads

  function startQueuedGenerations(chatId: string): void {
    const chat = chatOf(chatId);
    if (!chat) return;
    for (const start of plannedStarts(generationsOf(chatId), headsOf(chat), lastHead.get(chatId))) startGeneration(chatId, start.id, start.head);
  }

  function startGeneration(chatId: string, id: string, head: Head): void {
    const chat = chatOf(chatId);
    if (!chat) return;
    lastHead.set(chatId, head);
    const at = now();
    const controller = new AbortController();
    controllers.set(id, controller);
    patchGeneration(chatId, id, { head, status: 'streaming', startedAt: at, prevApiAt: chat.lastApiAt, abort: () => controllers.get(id)?.abort() });
    deps.onGenerationStart?.(chatId, generationOf(chatId, id)!);
    const model = chat.model || store.state.settings.model;
    void store.commitConversation({ ...chat, lastApiAt: at, lastApiDevice: deps.deviceId(), modelCache: recordModelCall(chat.modelCache, model, at, deps.deviceId()) });
    store.logEvent('gen_start', `head ${head} · ${store.state.settings.model}`);
    const run = runGeneration(chatId, id, head).finally(() => running.delete(run));
    running.add(run);
  }

  // One run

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

  async function runGeneration(chatId: string, id: string, head: Head): Promise<void> {
    try {
      await runReply(chatId, id, head);
    } finally {
      await journalGuard(chatId, id);
      flushRepaint();
      journals.drop(id);
      texts.delete(id);
      watchdogs.delete(id);
      controllers.delete(id);
      answerNowIds.delete(id);
      store.setGenerations(chatId, generationsOf(chatId).filter((g) => g.id !== id));
      startQueuedGenerations(chatId);
      tickLive();
    }
  }

  /** The documents the chat sends: its split into full and on-demand ones. */
  function documentsOf(chat: Conversation, settings: Settings): DocumentSplit {
    const { always, onDemand, missing } = chatDocumentSplit(store.state, chat, settings);
    if (missing.length) console.warn('attachments not on the shelf (yet?):', missing);
    return { always, onDemand };
  }

  /** The search before the call, or the same search's results from the last 30 minutes; an abort ends the run. */
  async function preSearch(chatId: string, mode: WebMode, query: string, key: string, signal: AbortSignal): Promise<Citation[]> {
    const k = preSearchKey(mode, query);
    const reused = preSearches.reuse(chatId, k);
    if (reused) {
      store.logEvent('web_search_reused', REUSED_DETAIL);
      return [...reused];
    }
    try {
      const results = await openRouterWebSearch(query, key, { signal });
      preSearches.remember(chatId, k, results);
      return [...results];
    } catch (e) {
      if (isAbortError(e)) throw e;
      store.logEvent('web_search_failed', errorText(e) || 'search failed');
      return [];
    }
  }

  /** One reply: its web route, classifier and pre-search, then up to three passes of tool rounds. */
  async function runReply(chatId: string, id: string, head: Head): Promise<void> {
    const settings = store.state.settings;
    const chat = chatOf(chatId);
    const gen = generationOf(chatId, id);
    if (!chat || !gen) return;
    const model = chat.voice && settings.voiceLLM ? settings.voiceLLM : resolveUsableModel(settings, chat.model);
    const live = store.state.liveModels.find((m) => m.id === model);
    const runSignal = controllers.get(id)!.signal;
    const ping = gen.ping === true;
    // A ping's "ok" is nothing to recover after a crash, so it keeps no journal.
    if (!ping) journals.open(id, { convId: chatId, head, model });
    watchdogs.set(id, createWatchdogs());
    const supportsTools = live?.supportsTools !== false;
    const mode = webModeOf(gen.web, settings.webSearch);
    const route = decideWebRoute(settings, model, !ping && mode !== 'off', supportsTools);
    const latest = latestUserText(chat, gen.anchorId);
    const orKey = hasProviderKey(settings, 'openrouter') ? providerKey(settings, 'openrouter') : '';
    const asked = !ping && latest !== '' && orKey !== '';
    const question = startOfRunQuestions(latest);
    const classifier = asked ? askDecisions(orKey, question.state, question.questions, { signal: runSignal, timeoutMs: deps.decisionsTimeoutMs }) : Promise.resolve(undefined);
    let promptEstimate = gen.promptTokensEstimate ?? 0;
    const documents = documentsOf(chat, settings);
    const semantic = settings.semanticRecall ? (await semanticMatches(settings, latest, documents.onDemand, runSignal)).map((d) => d.id) : [];
    let webResults: Citation[] = [];
    if (route === 'openrouter-bridge' && mode === 'on' && latest) {
      try {
        webResults = await preSearch(chatId, mode, latest, orKey, runSignal);
      } catch (e) {
        return keepInterrupted(chatId, id, e, promptEstimate);
      }
    }
    let citations: Citation[] = [];
    const search = createToolSearch({
      search: (query) => openRouterWebSearch(query, orKey, { signal: runSignal }),
      needsWeb: async () => decisionProbability(await classifier, 'needs_web'),
      webResults,
      citations: () => citations,
    });
    const other = deps.otherTools?.(chat, settings, supportsTools);
    // A ping offers the same artifact tools as a send, so its prefix is the one the
    // cache holds; it ignores their calls, and only web_search is withheld.
    const savesArtifacts = settings.artifactsEnabled !== false && !chat.voice && supportsTools;
    const anvilHost = savesArtifacts ? deps.anvil?.() : undefined;
    const anvilOpen = anvilHost ? await anvilHost.stillOpen() : false;
    const ownTools = savesArtifacts ? artifactTools(settings.simpleArtifacts === true, anvilOpen) : [];
    const saves: ToolSave[] = [];
    const anvil: AnvilCalls = { sets: anvilOpen ? [] : undefined, lookup: artifactLookup(chatId) };
    const showAnvilSet = () => {
      const last = anvil.sets?.at(-1);
      if (!last) return;
      anvil.sets = [];
      anvilHost?.publish(last);
    };
    const tools = [...ownTools, ...(other?.tools ?? []), ...(offersWebSearchTool(route, mode, ping) && supportsTools ? [WEB_SEARCH_TOOL] : [])];
    const handle = (call: ToolCall, offered: FunctionTool[]): Promise<ToolResult> => {
      if (call.name === WEB_SEARCH_TOOL.function.name && offered.includes(WEB_SEARCH_TOOL)) return search.handle(call);
      if ((call.name === SAVE_ARTIFACT || call.name === ANVIL_SET) && savesArtifacts) return Promise.resolve(handleArtifactToolCall(call, saves, anvil));
      return other ? other.handle(call) : Promise.resolve(unknownTool(call, offered));
    };
    const base = {
      temperature: gen.tempOverride ?? settings.temperature,
      webSearch: providerWebParam(route, mode),
      stripVeniceSystemPrompt: settings.stripVeniceSystemPrompt,
      revealThinking: !chat.voice,
      thinkingLevel: (chat.voice ? 'off' : chat.thinkingLevel || settings.thinkingLevel) as ThinkingLevel,
      ...(tools.length ? { tools } : {}),
    } satisfies Partial<ChatStreamRequest>;
    const parts: PromptParts = { ...artifactPromptParts(chat, settings, gen), ...deps.promptParts?.(chat, settings, gen) };
    const runDecisions: Decision[] = [];
    const byTag = new Set<string>();
    let earlier = NO_EARLIER_USAGE;
    let recallUsage = NO_EARLIER_USAGE;
    let recallPasses = 0;
    let toolCalls = 0;
    let lastStats: StreamStats | undefined;

    // One trace per pass: its tool rounds add usage to it, not traces of their own.
    const callModel = async (messages: ChatMessage[], label: string, passIndex: number, firstOfPass: boolean, signal: AbortSignal, onPiece: (piece: string) => void): Promise<CallOutcome> => {
      let calls: ToolCall[] = [];
      let stats: StreamStats | undefined;
      const call = request(settings, model, messages, chatId, id, label, {
          ...base,
          signal,
          onDelta: (piece) => {
            onDelta(chatId, id, piece);
            onPiece(piece);
          },
          onToolCalls: (c) => (calls = c),
          onStats: (st) => ((stats = lastStats = st), onStats(chatId, id, st), deps.cache?.passStats(chatId, id, passIndex, st)),
          onCitations: (c) => c.forEach((x) => addCitation(citations, x)),
      });
      if (firstOfPass) deps.cache?.passStarted(chatId, gen, passIndex, call);
      const reply = await deps.streamChatCompletion(settings, call);
      return { reply, toolCalls: calls, stats };
    };

    let final: { messages: ChatMessage[]; text: string; stats?: StreamStats; loaded: ReadonlySet<string> } | undefined;
    for (let p = 0; !final; p++) {
      startPassText(chatId, id);
      lastStats = undefined;
      citations = [...webResults];
      const current = chatOf(chatId) ?? chat;
      const loaded = loadedIds(current, [...semantic, ...byTag]);
      const built = buildRequestMessages(current, settings, {
        anchorId: gen.anchorId,
        plan: gen.plan,
        doc: gen.doc,
        scope: gen.scope,
        redoNote: gen.redoNote,
        takesImages: live?.supportsVision !== false,
        documents,
        loaded,
        webResults,
        parts,
        onTrimmed: (replies, chars) => {
          if (runDecisions.some((d) => d.key === 'history_repetition')) return;
          runDecisions.push(repetitionDecision(replies, chars));
          patchGeneration(chatId, id, { decisions: [...runDecisions] });
        },
      });
      // A ping's question is marked so that no other request carries it; only its own does.
      const messages: ChatMessage[] = ping ? [...built, { role: 'user', content: PING_TEXT }] : built;
      if (p === 0) {
        promptEstimate = estimateMessagesTokens(messages);
        patchGeneration(chatId, id, { promptTokensEstimate: promptEstimate });
      }
      if (!ping) {
        const { temperature, stripVeniceSystemPrompt, revealThinking, thinkingLevel } = base;
        lastRequests.set(chatId, { model, messages, temperature, stripVeniceSystemPrompt, revealThinking, thinkingLevel, ...(tools.length ? { tools } : {}) });
      }
      const pass = new AbortController();
      const stopPass = () => pass.abort();
      runSignal.addEventListener('abort', stopPass, { once: true });
      if (runSignal.aborted) pass.abort();
      const scanner = p < RECALL_RERUNS && documents.onDemand.length ? createRecallScanner() : undefined;
      const unloaded = (handles: readonly string[]) => {
        const docs = handles.map((h) => resolveRecall(h, documents.onDemand)).filter((d): d is ReferenceDocument => d !== undefined && !loaded.has(d.id));
        return [...new Map(docs.map((d) => [d.id, d])).values()];
      };
      let recallStop = false;
      const watchRecall = (piece: string) => {
        if (scanner && !recallStop && unloaded(scanner.push(piece)).length) {
          recallStop = true;
          pass.abort();
        }
      };
      let rounds: ToolRoundsResult | undefined;
      try {
        rounds = await runToolRounds({
          messages,
          tools,
          ping,
          log: (type, detail) => store.logEvent(type, detail),
          handle,
          afterRound: showAnvilSet,
          call: (list, k) => callModel(list, `reply · pass ${p + 1}${k ? ` · tool round ${k}` : ''}`, p, k === 0, pass.signal, watchRecall),
        });
      } catch (e) {
        if (ping) return endPing(chatId, id, undefined, e);
        const answerNow = answerNowIds.has(id) && runSignal.aborted && isAbortError(e);
        if (!answerNow && !(recallStop && isAbortError(e))) return keepInterrupted(chatId, id, e, promptEstimate);
        if (answerNow) {
          controllers.set(id, new AbortController());
          final = { messages, text: texts.get(id) ?? '', stats: lastStats, loaded };
          break;
        }
      } finally {
        runSignal.removeEventListener('abort', stopPass);
      }
      const text = texts.get(id) ?? '';
      const passStats = rounds ? rounds.final : lastStats;
      if (rounds) {
        earlier = addUsage(earlier, rounds.earlier);
        toolCalls += rounds.toolCalls;
      }
      const recalled = p < RECALL_RERUNS ? unloaded(recallHandles(splitThinking(text).content)) : [];
      if (!recalled.length) {
        final = { messages: rounds?.messages ?? messages, text, stats: passStats, loaded };
        break;
      }
      recalled.forEach((d) => byTag.add(d.id));
      store.logEvent('recall', recalled.map((d) => d.name).join(', '));
      // A pass stopped for a recall sent no usage report: its size is estimated as anywhere a count is missing.
      recallUsage = addUsage(recallUsage, [passStats ?? estimatedStats(rounds?.messages ?? messages, text)]);
      recallPasses++;
    }
    const ending = answerNowIds.has(id) ? 'complete' : streamEnding(final.stats);
    if (ping) return endPing(chatId, id, ending === 'complete' ? { reply: final.text, stats: final.stats, promptEstimate } : undefined);
    if (ending !== 'complete') return keepInterrupted(chatId, id, undefined, promptEstimate, final.stats);
    await finish(chatId, id, {
      model,
      messages: final.messages,
      settings,
      promptEstimate,
      citations,
      first: { reply: final.text, stats: final.stats },
      base,
      earlier,
      recall: { usage: recallUsage, passes: recallPasses },
      toolCalls,
      saves,
      decisions: async () => [...(asked ? startOfRunRecords(await classifier, search.tally) : []), ...runDecisions],
      recalled: documents.onDemand.length || chat.recalled?.length ? storedRecalls(chat.recalled, final.loaded, byTag, chat.messages.length) : undefined,
    });
  }

  function estimatedStats(messages: ChatMessage[], text: string): StreamStats {
    return { totalMs: 0, thinkingMs: 0, maxGapMs: 0, bytesReceived: 0, truncated: false, toolCallCount: 0, promptTokens: estimateMessagesTokens(messages), completionTokens: Math.ceil(text.length / 4) };
  }

  /** A new pass starts from empty text; the text of the one it replaces is kept among the earlier passes. */
  function startPassText(chatId: string, id: string): void {
    const text = texts.get(id) ?? '';
    if (!text.trim()) return;
    flushRepaint();
    texts.set(id, '');
    patchGeneration(chatId, id, { priorPasses: [...(generationOf(chatId, id)?.priorPasses ?? []), text], text: '' });
  }

  /** A ping ends outside the reply pipeline; a failed one leaves nothing of itself in the chat. */
  async function endPing(chatId: string, id: string, outcome: { reply: string; stats?: StreamStats; promptEstimate: number } | undefined, error?: unknown): Promise<void> {
    const gen = generationOf(chatId, id);
    if (gen) await deps.cache?.finishPing(chatId, gen, outcome);
    journals.markCommitted(id);
    if (outcome) return;
    const stopped = controllers.get(id)?.signal.aborted === true;
    if (error !== undefined && !stopped) store.showError(errorText(error));
    store.logEvent(stopped ? 'aborted' : 'error', stopped ? 'stopped' : error !== undefined ? errorText(error) : STREAM_FAILED_DETAIL);
  }

  interface Finishing {
    model: string;
    messages: ChatMessage[];
    settings: Settings;
    promptEstimate: number;
    citations: Citation[];
    first: PassResult;
    base: Partial<ChatStreamRequest>;
    /** Usage of the calls before the final one: earlier tool rounds, and the passes a recall replaced. */
    earlier: EarlierUsage;
    recall: { usage: EarlierUsage; passes: number };
    toolCalls: number;
    /** The documents the model saved through the tool during the run. */
    saves: ToolSave[];
    /** The reply's decision records, once the classifier has answered or given up. */
    decisions(): Promise<Decision[]>;
    recalled?: { id: string; turn: number }[];
  }

  /** The rescue call, reasoning off: answer from the reasoning so far, or (`promised`) do the work the reply only announced. */
  async function rescue(chatId: string, id: string, f: Finishing, reasoning: string, reason: RescueReason, promised?: string): Promise<PassResult | undefined> {
    const passes = [...(generationOf(chatId, id)?.priorPasses ?? []), texts.get(id) ?? ''];
    texts.set(id, '');
    patchGeneration(chatId, id, { priorPasses: passes, text: '' });
    const context = rescueContext(trimRepetition(reasoning).text, promised);
    const messages: ChatMessage[] = [
      ...f.messages,
      ...(context ? [{ role: 'assistant' as const, content: context }] : []),
      { role: 'user', content: promised === undefined ? RESCUE_PROMPT : PROMISE_RESCUE_PROMPT },
    ];
    let stats: StreamStats | undefined;
    const citations: Citation[] = [];
    try {
      const reply = await deps.streamChatCompletion(
        f.settings,
        // No tools: nothing handles the calls of a rescue, so a save made through one
        // would be lost; the rescue prompt asks for the tags, which the reply carries.
        request(f.settings, f.model, messages, chatId, id, `rescue · ${reason}`, {
          ...f.base,
          tools: undefined,
          thinkingLevel: 'off',
          revealThinking: false,
          onStats: (s) => ((stats = s), onStats(chatId, id, s)),
          onCitations: (c) => c.forEach((x) => addCitation(citations, x)),
        }),
      );
      return { reply, stats, citations };
    } catch (e) {
      store.logEvent('continue_fail', errorText(e).slice(0, 200));
      return undefined;
    }
  }

  /** The classifier for the leaked-planning repair, when it may be asked: an OpenRouter key. */
  function answerStartAsker(settings: Settings): ((paragraphs: string[]) => Promise<AnswerStart | undefined>) | undefined {
    const ask = deps.askAnswerStart;
    return ask && hasProviderKey(settings, 'openrouter') ? (paragraphs) => ask(settings, paragraphs) : undefined;
  }

  /** A reply that only promised the work: whether to rescue it, after asking the classifier (with an OpenRouter key) whether it delivered after all. */
  async function promiseRescue(chatId: string, id: string, f: Finishing, reply: string): Promise<{ reason: RescueReason; allowed: boolean; decision?: Decision } | undefined> {
    const test = unkeptPromise(reply, f.settings.simpleArtifacts === true);
    if (!test.fires) {
      if (test.nearMiss) store.logEvent('promise_unrescued', unrescuedDetail(reply));
      return undefined;
    }
    const reason = test.reason!;
    if (!hasProviderKey(f.settings, 'openrouter')) return { reason, allowed: true };
    const anchor = generationOf(chatId, id)?.anchorId;
    const asked = deliveredQuestion((chatOf(chatId)?.messages.find((m) => m.id === anchor)?.content ?? '').slice(0, 4_000), deliveredExcerpt(reply));
    const result = await askDecisions(providerKey(f.settings, 'openrouter'), asked.state, asked.questions, { signal: controllers.get(id)?.signal, timeoutMs: deps.decisionsTimeoutMs });
    return { reason, ...rescueVerdict(reason, result) };
  }

  async function finish(chatId: string, id: string, f: Finishing): Promise<void> {
    const recallPasses = generationOf(chatId, id)?.priorPasses;
    const first = splitThinking(f.first.reply);
    const aborted = controllers.get(id)?.signal.aborted || answerNowIds.has(id);
    const repaired = aborted ? undefined : await repairLeakedPlanning(removeRecallTags(first.content).trim(), first.reasoning, answerStartAsker(f.settings));
    let content = repaired?.content ?? removeRecallTags(first.content).trim();
    const reasoning = repaired?.reasoning ?? first.reasoning;
    let tokens = completedTokens(f.first.stats, content.length, reasoning.length);
    let stats = f.first.stats;
    let promptTokens: number | undefined;
    let nudge: Message['nudge'];
    let citations = f.citations;
    const stopped = controllers.get(id)?.signal.aborted && !answerNowIds.has(id);
    const promise = aborted ? undefined : await promiseRescue(chatId, id, f, content);
    if ((!content && reasoning && !stopped) || promise?.allowed) {
      const reason = promise?.allowed ? promise.reason : 'empty-after-thinking';
      const rescued = await rescue(chatId, id, f, reasoning, reason, promise?.allowed ? content : undefined);
      const answer = rescued ? removeRecallTags(splitThinking(rescued.reply).content).trim() : '';
      if (answer) {
        const t = rescuedTokens(f.first.stats, rescued!.stats, answer.length, reasoning.length);
        content = answer;
        tokens = t;
        promptTokens = t.prompt;
        stats = rescued!.stats ?? stats;
        nudge = { reason, produced: true, ...(rescued!.stats?.completionTokens !== undefined ? { tokens: rescued!.stats.completionTokens } : {}) };
        citations = rescued!.citations ?? citations;
        const produced = rescueResultLength(answer, f.first.reply);
        const kept = preferPreNudgeText(f.first.reply, produced);
        if (kept) {
          store.logEvent('nudge_reverted', `${reason} · kept ${kept.length}ch original over ${produced}ch result`);
          content = kept;
          citations = f.citations;
          nudge = { ...nudge, reverted: true };
        }
      } else {
        store.logEvent('continue_empty', 'nudge returned nothing; keeping the original reply');
        nudge = { reason, produced: false };
      }
    }
    // Voice mode asks for a spoken gist in <say>: Speak reads it, the transcript shows the rest.
    const said = f.settings.voiceMode ? extractSay(content) : undefined;
    if (said) content = said.cleaned;
    const before = chatOf(chatId);
    const processed = processReplyArtifacts(content, f.settings, before && previousReplyText(before.messages), f.saves);
    content = processed.content;
    if (!content && !processed.fields.artifactVia && !processed.fields.artifactsInline) {
      store.showError(EMPTY_RESULT_TEXT);
      return;
    }
    const decisions = [...(await f.decisions()), ...processed.decisions];
    const chat = chatOf(chatId);
    const gen = generationOf(chatId, id);
    if (!chat || !gen) return;
    // A rescue's own call becomes the last one; the call it replaced is paid for too.
    const replacedCost = nudge?.produced ? (f.first.stats?.costUsd ?? 0) : 0;
    const extraCost = f.earlier.costUsd + f.recall.usage.costUsd + replacedCost;
    const recallTokens = f.recall.usage.prompt + f.recall.usage.completion;
    const withRounds = withEarlierRounds(tokens, f.earlier);
    const replyTokens = { ...withRounds, total: withRounds.total + f.recall.usage.completion };
    const replyFields = completedMessage({
      id: newId(),
      content,
      raw: repaired?.raw ?? f.first.reply,
      reasoning,
      requestedModel: f.model,
      head: gen.head ?? null,
      dual: chat.mode === 'dual',
      startedAt: gen.startedAt,
      stats: stats && { ...stats, totalMs: stats.totalMs + f.earlier.totalMs, thinkingMs: stats.thinkingMs + f.earlier.thinkingMs },
      tokens: replyTokens,
      promptTokens,
      extraPromptTokens: f.earlier.prompt + f.recall.usage.prompt,
      promptEstimate: f.promptEstimate,
      extraCostUsd: extraCost || undefined,
      citations,
      routeHost: gen.routeHost,
      wireId: deps.appendWireCall ? id : undefined,
      thinkWarn: gen.thinkWarn,
      priorPasses: nudge?.produced ? gen.priorPasses : recallPasses,
      nudge,
      plan: gen.plan,
      decisions: [...decisions, ...(repaired ? [repaired.decision] : []), ...(promise?.decision ? [promise.decision] : [])],
      recallPasses: f.recall.passes || undefined,
      recallTokens: f.recall.passes ? recallTokens : undefined,
      live: store.state.liveModels,
    });
    const cacheWarn = deps.cache?.replyWarning(chatId, gen, replyFields.promptTokens, replyFields.cachedTokens);
    const reply = await commitReply(chatId, gen, { ...replyFields, ...processed.fields, ...(said?.say ? { sayText: said.say } : {}), ...(cacheWarn ? { cacheWarn } : {}) }, processed.changes, f.recalled);
    if (!reply) return;
    journals.markCommitted(id);
    deps.onReplyCommitted?.(chatId, gen.anchorId, reply.content);
    store.logEvent('gen_done', genDoneDetail(replyTokens.output, stats, f.toolCalls));
    markUnread(chatId);
  }

  /**
   * Inserts the finished reply with its artifact changes applied to the chat as
   * it is now, in one commit; then each held edit gets the librarian's merge.
   */
  async function commitReply(chatId: string, gen: Generation, reply: Message, changes: ReplyChanges, recalled: Conversation['recalled']): Promise<Message | undefined> {
    const chat = chatOf(chatId);
    if (!chat) return undefined;
    const settings = store.state.settings;
    const changed = Object.values(changes).some((list) => list.length);
    const outcome = changed
      ? applyReplyChanges(
          chat,
          reply.content,
          changes,
          {
            head: chat.mode === 'dual' && gen.head ? gen.head : undefined,
            genStartedAt: gen.startedAt ?? 0,
            now: now(),
            codexMode: (settings.codexMode || 'propose') as CodexMode,
            simpleArtifacts: settings.simpleArtifacts === true,
          },
          newId,
        )
      : undefined;
    const applied = outcome?.content ?? reply.content;
    const claims = settings.simpleArtifacts ? correctSaveClaims(applied, { armed: gen.doc === true, wrote: changes.writes.length > 0, question: chat.messages.find((m) => m.id === gen.anchorId)?.content ?? '' }) : undefined;
    const stored = { ...reply, content: claims?.content ?? applied };
    await store.commitConversation({ ...chat, ...outcome?.fields, ...(recalled ? { recalled } : {}), messages: insertAfterAnswers(chat.messages, gen.anchorId, stored) });
    outcome?.events.forEach(([type, detail]) => store.logEvent(type, detail));
    if (claims?.event) store.logEvent(claims.event.type, claims.event.detail);
    for (const name of outcome?.heldNames ?? []) {
      const merge = librarian.mergeHeldEdits(chatId, name).finally(() => running.delete(merge));
      running.add(merge);
    }
    return stored;
  }

  /** A failed or stopped run keeps what arrived, marked as such; a failure without text shows its error. */
  async function keepInterrupted(chatId: string, id: string, error: unknown, promptEstimate: number, stats?: StreamStats): Promise<void> {
    const stopped = controllers.get(id)?.signal.aborted === true && (error === undefined || isAbortError(error));
    const gen = { ...generationOf(chatId, id), ...pending.get(id)?.fields } as Generation;
    const chat = chatOf(chatId);
    const kept = interruptedText(texts.get(id) ?? '', gen.priorPasses ?? [], stopped);
    const failure = error !== undefined && !stopped ? errorText(error) : undefined;
    if (kept && chat) {
      const model = chat.model || store.state.settings.model;
      const completion = stats?.completionTokens ?? gen.completionTokens;
      const tokens = interruptedTokens(completion, kept.content.length, kept.reasoning.length);
      const prompt = stats?.promptTokens ?? gen.promptTokens ?? promptEstimate;
      const reportedCost = stats?.costUsd ?? gen.costUsd;
      const cost = reportedCost ?? estimateCostUsd({ promptTokens: prompt, completionTokens: tokens.total }, store.state.liveModels.find((m) => m.id === model));
      const reply: Message = {
        id: newId(),
        role: 'assistant',
        content: kept.content,
        model,
        ...(gen.routeHost ? { host: gen.routeHost } : {}),
        ...(chat.mode === 'dual' && gen.head ? { head: gen.head } : {}),
        ...(kept.priorPasses.length ? { priorPasses: kept.priorPasses } : {}),
        ...(kept.reasoning ? { reasoning: kept.reasoning } : {}),
        ...(gen.startedAt !== undefined ? { startedAt: gen.startedAt } : {}),
        tokensOut: tokens.output,
        ...(tokens.thinking ? { tokensThinking: tokens.thinking } : {}),
        promptTokens: prompt,
        ...((stats?.cachedTokens ?? gen.cachedTokens) !== undefined ? { cachedTokens: stats?.cachedTokens ?? gen.cachedTokens } : {}),
        ...(cost !== undefined ? { costUsd: cost } : {}),
        ...(reportedCost === undefined || tokens.estimated ? { telemetryEstimated: true as const } : {}),
        ...(gen.thinkWarn !== undefined ? { thinkWarned: gen.thinkWarn } : {}),
        interrupted: true,
      };
      // Counts as stored for the journal guard and the live snapshot once the save has settled.
      if (await insertReply(chatId, gen.anchorId, reply)) journals.markCommitted(id);
    }
    if (failure) store.showError(failure);
    if (stopped) store.logEvent('aborted', 'stopped');
    else store.logEvent('error', failure ?? STREAM_FAILED_DETAIL);
  }

  /** Always last: text that streamed but was never stored goes into the chat, marked as recovered. */
  async function journalGuard(chatId: string, id: string): Promise<void> {
    try {
      const journal = journals.get(id);
      if (!journal || journals.isCommitted(id)) return;
      const guarded = journalGuardReply(journal.text);
      const chat = chatOf(chatId);
      if (!guarded || !chat) return;
      const reply: Message = {
        id: newId(),
        role: 'assistant',
        content: guarded.content,
        model: journal.model,
        ...(chat.mode === 'dual' && journal.head ? { head: journal.head } : {}),
        ...(guarded.reasoning ? { reasoning: guarded.reasoning } : {}),
        raw: journal.text,
        ...(guarded.thinkingOnly ? { thinkingOnly: true as const } : { interrupted: true as const }),
        ...(generationOf(chatId, id)?.thinkWarn !== undefined ? { thinkWarned: generationOf(chatId, id)!.thinkWarn } : {}),
        telemetryEstimated: true,
      };
      if (!(await insertReply(chatId, generationOf(chatId, id)?.anchorId, reply))) return;
      journals.markCommitted(id);
      store.logEvent('journal_recovered', `${journal.text.length} chars rescued by the journal guard${guarded.thinkingOnly ? ' (thinking only — no reply written)' : ''}`);
    } catch (e) {
      store.logEvent('journal_guard_failed', errorText(e).slice(0, 200));
    }
  }

  // Stop controls

  const streamingOf = (chatId: string) => generationsOf(chatId).filter((g) => g.status === 'streaming');

  function stopGeneration(id: string): void {
    controllers.get(id)?.abort();
  }

  function answerNowGeneration(id: string): void {
    answerNowIds.add(id);
    controllers.get(id)?.abort();
  }

  function dismiss(id: string, fields: Partial<Generation>): void {
    for (const chatId of Object.keys(store.state.generations)) patchGeneration(chatId, id, fields);
  }

  return {
    sendFromComposer,
    sendUserMessage,
    sendCachePing,
    redoLast: (chatId: string, sharper: boolean) =>
      runTurn(
        chatId,
        (c) => redoTurn(c, sharper, store.state.settings.temperature),
        (turn) => deps.recordRedoFeedback?.(chatId, turn.anchorId, sharper ? 'sharper' : 'redo'),
      ),
    continueStory: (chatId: string) => runTurn(chatId, continueTurn),
    resend: (chatId: string, messageId: string) => runTurn(chatId, (c) => resendTurn(c, messageId)),
    /** Save & Resend: refused while a reply is running in that chat. */
    saveAndResend: (chatId: string, messageId: string, text: string) => runTurn(chatId, (c) => editedTurn(c, messageId, text)),
    saveEdit(chatId: string, messageId: string, text: string): void {
      const chat = chatOf(chatId);
      if (chat) void store.commitConversation({ ...chat, messages: chat.messages.map((m) => (m.id === messageId ? { ...m, content: text } : m)) });
    },
    switchBranch(chatId: string, messageId: string, n: number): void {
      const chat = chatOf(chatId);
      const index = chat ? chat.messages.findIndex((m) => m.id === messageId) : -1;
      if (!chat || index < 0 || generationsOf(chatId).length) return;
      const next = switchToBranch(chat, index, n);
      if (next !== chat) void store.commitConversation(next);
    },
    startQueuedGenerations,
    stopChat: (chatId: string) => streamingOf(chatId).forEach((g) => stopGeneration(g.id)),
    answerNow: (chatId: string) => streamingOf(chatId).forEach((g) => answerNowGeneration(g.id)),
    stopGeneration,
    answerNowGeneration,
    dismissLoopWarning: (id: string) => dismiss(id, { loopDismissed: true }),
    dismissThinkWarning: (id: string) => dismiss(id, { thinkDismissed: true }),
    recovery,
    /** Held-edit merges, dismissals and restores of earlier versions. */
    librarian,
    lastRequest: (chatId: string): LastRequest | undefined => lastRequests.get(chatId),
    /** The held sends: the context warning and the image choice. */
    held: dispatch,
    /** What the live snapshot lists: the replies in flight, then the unsettled recovery offers. */
    liveReplies(): { generations: [string, readonly LiveGeneration[]][]; journal(id: string): string | undefined; committed(id: string): boolean } {
      const offers = recovery.pending();
      const generations: [string, readonly LiveGeneration[]][] = Object.entries(store.state.generations);
      for (const o of offers) generations.push([o.convId, [{ id: o.genId, head: o.head, status: 'interrupted' }]]);
      return {
        generations,
        journal: (id) => journals.text(id) ?? offers.find((o) => o.genId === id)?.text,
        committed: (id) => journals.isCommitted(id),
      };
    },
    /** Settles once every run started so far has ended. */
    async idle(): Promise<void> {
      while (running.size) await Promise.allSettled([...running]);
    },
  };
}

export type ChatRoad = ReturnType<typeof createChatRoad>;
