// One run of a reply: its web route, classifier, documents and pre-search,
// then up to three passes of tool rounds streaming into the generation. A ping
// ends here, a failed or stopped run goes to recovery, a finished one to the
// commit. The stop controls abort a run or have it answer from what it has.

import type { Generation } from '../../store/frame-store';
import type { ChatMessage, ChatStreamRequest, FunctionTool, ThinkingLevel } from '../../providers/chat-request';
import { addCitation } from '../../providers/citations';
import { isAbortError } from '../../providers/provider-errors';
import { openRouterWebSearch } from '../../providers/search-calls';
import type { Citation, StreamStats } from '../../providers/stream-reader';
import { estimateCostUsd } from '../../providers/usage-cost';
import type { LiveModel } from '../../models/catalogue';
import { splitThinking } from '../../common/text-tags';
import type { ToolCall } from '../../providers/tool-calls';
import { hasProviderKey, providerKey, resolveUsableModel } from '../../models/usable-model';
import { askDecisions, decisionProbability, startOfRunQuestions, startOfRunRecords } from './decisions';
import type { Decision } from '../../store/generation-fields';
import { repetitionDecision } from './history-repetition';
import { PING_TEXT } from '../cache/cache-check';
import type { Head } from './queue';
import { STREAM_FAILED_DETAIL, streamEnding } from './reply-endings';
import { createSemanticRecall } from './semantic-recall';
import { createRecallScanner, recallHandles, resolveRecall, RECALL_RERUNS } from './recall';
import { loadedIds, storedRecalls, type ReferenceDocument } from './reference-documents';
import { buildRequestMessages, estimateMessagesTokens, type PromptParts } from './request-messages';
import { addUsage, NO_EARLIER_USAGE, roundBreak, runToolRounds, type CallOutcome, type ToolRoundsResult } from './tool-loop';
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
import { artifactTools, handleArtifactToolCall, SAVE_ARTIFACT, type AnvilCalls } from '../artifacts/artifact-tool';
import { ANVIL_SET } from '../../anvil/anvil-tool';
import { artifactsOf, libraryArtifacts, sameName } from '../../storage/artifact-rules';
import { artifactPromptParts } from '../artifacts/reply-artifacts';
import type { ToolSave } from '../artifacts/reply-tags';
import { errorText, type RoadContext } from './road-context';
import type { ReplyCommit } from './reply-commit';
import type { ReplyRecovery } from './reply-recovery';

export function createReplyRun(ctx: RoadContext, commit: ReplyCommit, recovery: ReplyRecovery) {
  const { store, deps, now, journals, controllers, answerNowIds, texts, watchdogs, lastRequests, chatOf, generationsOf, generationOf, patchGeneration, flushRepaint, onDelta, onStats, request, documentsOf } = ctx;
  const { finish } = commit;
  const { keepInterrupted } = recovery;
  const preSearches = createPreSearchMemory(now);
  const semanticMatches = createSemanticRecall({ log: (type, detail) => store.logEvent(type, detail), warn: (text, e) => console.warn(text, e) });
  /** The chat's artifacts and the Library's, found by trimmed, case-insensitive name. */
  const artifactLookup = (chatId: string) => {
    const all = () => [...artifactsOf(chatOf(chatId)?.artifacts), ...libraryArtifacts(store.state.conversations)];
    return { find: (name: string) => all().find((a) => sameName(a.name, name)), names: () => all().map((a) => a.name) };
  };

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
      // A later round's text starts a paragraph of its own, so the rounds never run together.
      let joined = firstOfPass;
      const call = request(settings, model, messages, chatId, id, label, {
          ...base,
          signal,
          onDelta: (piece) => {
            if (!joined && piece.trim()) {
              joined = true;
              const gap = roundBreak(texts.get(id) ?? '');
              if (gap) onDelta(chatId, id, gap);
            }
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
      recallUsage = addUsage(recallUsage, [passStats ?? estimatedStats(rounds?.messages ?? messages, text, live)]);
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
    runReply,
    stopChat: (chatId: string) => streamingOf(chatId).forEach((g) => stopGeneration(g.id)),
    answerNow: (chatId: string) => streamingOf(chatId).forEach((g) => answerNowGeneration(g.id)),
    stopGeneration,
    answerNowGeneration,
    dismissLoopWarning: (id: string) => dismiss(id, { loopDismissed: true }),
    dismissThinkWarning: (id: string) => dismiss(id, { thinkDismissed: true }),
  };
}

export type ReplyRun = ReturnType<typeof createReplyRun>;

/** A stopped pass is billed too: its counts, and their price at the model's rates when they are known. */
function estimatedStats(messages: ChatMessage[], text: string, live: LiveModel | undefined): StreamStats {
  const usage = { promptTokens: estimateMessagesTokens(messages), completionTokens: Math.ceil(text.length / 4) };
  const costUsd = estimateCostUsd(usage, live);
  return { totalMs: 0, thinkingMs: 0, maxGapMs: 0, bytesReceived: 0, truncated: false, toolCallCount: 0, ...usage, ...(costUsd !== undefined ? { costUsd } : {}) };
}
