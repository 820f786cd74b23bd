// The road from Send to a stored reply, bound to the main window's store: the
// send entry, the queue and its heads, one run per reply with the stop
// controls, and the paths that keep whatever arrived when a run fails, is
// stopped or never reaches the normal commit. Every change of a chat is built
// from the chat as it is when the change lands.

import type { FrameStore, Generation } from '../../app/state/frame-store';
import { effectiveModel } from '../../app/state/top-bar';
import { newId } from '../../common/ids';
import { switchToBranch } from '../../storage/branches';
import type { LiveGeneration } from '../../storage/live-snapshot';
import { recordModelCall } from '../../storage/model-cache';
import type { Conversation, Message } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import { assertModelArmed } from '../catalogue';
import type { ChatMessage, ChatStreamRequest, ThinkingLevel } from '../chat-request';
import { isAbortError } from '../provider-errors';
import type { Citation, StreamActivity, StreamStats } from '../stream-reader';
import { splitThinking } from '../text-tags';
import { modelBlockReason, resolveUsableModel } from '../usable-model';
import { estimateCostUsd } from '../usage-cost';
import type { WireTrace } from '../wire-trace';
import { createReplyJournals } from './journal';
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
import { buildRequestMessages, estimateMessagesTokens } from './request-messages';
import { provisionalTitle, quickTitle, takeSendSwitches } from './send-commands';
import { createWatchdogs } from './watchdogs';
import { composerStateOf } from '../composer/composer-state';
import { createSendDispatch, type TurnDraft } from './send-dispatch';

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
  now?: () => number;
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

/** A held send (the context warning, the image choice) is not accepted yet; the image choice has taken the draft's copy. */
export type SendResult = { accepted: true; chatId: string } | { accepted: false; held?: 'context' | 'images' };

interface PassResult {
  reply: string;
  stats?: StreamStats;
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
  const dispatch = createSendDispatch({ store, composer: composerStateOf(store), sendUserMessage: (t, o, c) => sendUserMessage(t, o, c), busyText: BUSY_TEXT });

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
  async function insertReply(chatId: string, anchorId: string | undefined, reply: Message): Promise<boolean> {
    const chat = chatOf(chatId);
    if (!chat) return false;
    await store.commitConversation({ ...chat, messages: insertAfterAnswers(chat.messages, anchorId, reply) });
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
    const turn = takeSendSwitches(draft.text, { web: !!draft.web, plan: !!draft.plan, doc: !!draft.doc }, settings.simpleArtifacts === true);
    if (!turn.text && !attached) {
      store.logEvent('send_blocked', 'nothing left after the slash command was stripped');
      return REFUSED;
    }
    const chat = store.activeChat();
    if (chat && chat.mode !== 'dual' && generationsOf(chat.id).length) {
      store.showError(BUSY_TEXT);
      store.logEvent('send_blocked', 'single mode is mid-reply');
      return REFUSED;
    }
    const blocked = modelBlockReason(settings, effectiveModel(chat, settings, undefined));
    if (blocked) {
      store.showError(blocked);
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
    const estimate = estimateMessagesTokens(buildRequestMessages(chat, store.state.settings, { anchorId, plan: fields.plan, redoNote: fields.redoNote, takesImages: true }));
    const generation: Generation = { id: newId(), anchorId, head: null, text: '', status: 'queued', promptTokensEstimate: estimate, ...fields };
    store.setGenerations(chat.id, [...generationsOf(chat.id), generation]);
    tickLive();
    startQueuedGenerations(chat.id);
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
  function runTurn(chatId: string, plan: (chat: Conversation) => QueuedTurn | { error: string } | undefined): boolean {
    const chat = chatOf(chatId);
    if (!chat || generationsOf(chatId).length) return false;
    const turn = plan(chat);
    if (!turn) return false;
    if ('error' in turn) {
      store.showError(turn.error);
      return false;
    }
    if (!mayStartReply()) return false;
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
      await runPass(chatId, id, head);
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

  async function runPass(chatId: string, id: string, head: Head): Promise<void> {
    const settings = store.state.settings;
    const chat = chatOf(chatId);
    const gen = generationOf(chatId, id);
    if (!chat || !gen) return;
    const model = resolveUsableModel(settings, chat.model);
    const live = store.state.liveModels.find((m) => m.id === model);
    const messages = buildRequestMessages(chat, settings, { anchorId: gen.anchorId, plan: gen.plan, redoNote: gen.redoNote, takesImages: live?.supportsVision !== false });
    const promptEstimate = estimateMessagesTokens(messages);
    patchGeneration(chatId, id, { promptTokensEstimate: promptEstimate });
    journals.open(id, { convId: chatId, head, model });
    watchdogs.set(id, createWatchdogs());
    const citations: Citation[] = [];
    let stats: StreamStats | undefined;
    // Only a turn with web forced on searches here; a search the model asks for goes through the tool loop.
    const webSearch = gen.web ? 'on' : undefined;
    const temperature = gen.tempOverride ?? settings.temperature;
    const base = { temperature, webSearch, onCitations: (c: Citation[]) => citations.push(...c) };
    let pass: PassResult;
    try {
      const reply = await deps.streamChatCompletion(settings, request(settings, model, messages, chatId, id, 'reply · pass 1', { ...base, onStats: (s) => ((stats = s), onStats(chatId, id, s)) }));
      pass = { reply, stats };
    } catch (e) {
      if (!answerNowIds.has(id) || !isAbortError(e)) return keepInterrupted(chatId, id, e, promptEstimate);
      controllers.set(id, new AbortController());
      pass = { reply: texts.get(id) ?? '', stats };
    }
    const ending = answerNowIds.has(id) ? 'complete' : streamEnding(pass.stats);
    if (ending !== 'complete') return keepInterrupted(chatId, id, undefined, promptEstimate, pass.stats);
    await finish(chatId, id, { model, messages, settings, promptEstimate, citations, first: pass, base });
  }

  interface Finishing {
    model: string;
    messages: ChatMessage[];
    settings: Settings;
    promptEstimate: number;
    citations: Citation[];
    first: PassResult;
    base: Partial<ChatStreamRequest>;
  }

  /** The rescue call for a reply that is only reasoning: answer from it, reasoning off. */
  async function rescue(chatId: string, id: string, f: Finishing, reasoning: string): Promise<PassResult | undefined> {
    const passes = [...(generationOf(chatId, id)?.priorPasses ?? []), texts.get(id) ?? ''];
    texts.set(id, '');
    patchGeneration(chatId, id, { priorPasses: passes, text: '' });
    const messages: ChatMessage[] = [...f.messages, { role: 'assistant', content: `My reasoning so far:\n\n${reasoning}` }, { role: 'user', content: RESCUE_PROMPT }];
    let stats: StreamStats | undefined;
    try {
      const reply = await deps.streamChatCompletion(
        f.settings,
        request(f.settings, f.model, messages, chatId, id, 'rescue · empty-after-thinking', { ...f.base, thinkingLevel: 'off', revealThinking: false, onStats: (s) => ((stats = s), onStats(chatId, id, s)) }),
      );
      return { reply, stats };
    } catch (e) {
      store.logEvent('continue_fail', errorText(e).slice(0, 200));
      return undefined;
    }
  }

  async function finish(chatId: string, id: string, f: Finishing): Promise<void> {
    const first = splitThinking(f.first.reply);
    let content = removeRecallTags(first.content).trim();
    const reasoning = first.reasoning;
    let tokens = completedTokens(f.first.stats, content.length, reasoning.length);
    let stats = f.first.stats;
    let promptTokens: number | undefined;
    let nudge: Message['nudge'];
    const stopped = controllers.get(id)?.signal.aborted && !answerNowIds.has(id);
    if (!content && reasoning && !stopped) {
      const rescued = await rescue(chatId, id, f, reasoning);
      const answer = rescued ? removeRecallTags(splitThinking(rescued.reply).content).trim() : '';
      if (answer) {
        const t = rescuedTokens(f.first.stats, rescued!.stats, answer.length, reasoning.length);
        content = answer;
        tokens = t;
        promptTokens = t.prompt;
        stats = rescued!.stats ?? stats;
        nudge = { reason: 'empty-after-thinking', produced: true, ...(rescued!.stats?.completionTokens !== undefined ? { tokens: rescued!.stats.completionTokens } : {}) };
      } else {
        store.logEvent('continue_empty', 'nudge returned nothing; keeping the original reply');
        nudge = { reason: 'empty-after-thinking', produced: false };
      }
    }
    if (!content) {
      store.showError(EMPTY_RESULT_TEXT);
      return;
    }
    const chat = chatOf(chatId);
    const gen = generationOf(chatId, id);
    if (!chat || !gen) return;
    const reply = completedMessage({
      id: newId(),
      content,
      raw: f.first.reply,
      reasoning,
      requestedModel: f.model,
      head: gen.head ?? null,
      dual: chat.mode === 'dual',
      startedAt: gen.startedAt,
      stats,
      tokens,
      promptTokens,
      promptEstimate: f.promptEstimate,
      citations: f.citations,
      routeHost: gen.routeHost,
      wireId: deps.appendWireCall ? id : undefined,
      thinkWarn: gen.thinkWarn,
      priorPasses: nudge?.produced ? gen.priorPasses : undefined,
      nudge,
      plan: gen.plan,
      live: store.state.liveModels,
    });
    if (!(await insertReply(chatId, gen.anchorId, reply))) return;
    journals.markCommitted(id);
    store.logEvent('gen_done', genDoneDetail(tokens.output, stats));
    markUnread(chatId);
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
    redoLast: (chatId: string, sharper: boolean) => runTurn(chatId, (c) => redoTurn(c, sharper, store.state.settings.temperature)),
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
