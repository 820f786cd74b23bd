// The end of a run that finished: the leaked-planning repair and the rescue
// call, the reply's spoken gist, artifacts and accounting, and the one commit
// that inserts it, with its artifact changes, into the chat as it is by then.

import type { Generation } from '../../store/frame-store';
import { newId } from '../../common/ids';
import type { Conversation, Message } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import type { ChatMessage, ChatStreamRequest } from '../../providers/chat-request';
import { addCitation } from '../../providers/citations';
import type { Citation, StreamStats } from '../../providers/stream-reader';
import { splitThinking } from '../../common/text-tags';
import { hasProviderKey, providerKey } from '../../models/usable-model';
import { askDecisions, deliveredQuestion } from './decisions';
import type { Decision } from '../../store/generation-fields';
import { trimRepetition } from './history-repetition';
import { correctSaveClaims } from './save-claims';
import { PROMISE_RESCUE_PROMPT, deliveredExcerpt, preferPreNudgeText, rescueContext, rescueResultLength, rescueVerdict, unkeptPromise, unrescuedDetail, type RescueReason } from './promise-rescue';
import { repairLeakedPlanning, type AnswerStart } from './leaked-planning';
import { EMPTY_RESULT_TEXT, removeRecallTags } from './reply-endings';
import { completedMessage, completedTokens, genDoneDetail, insertAfterAnswers, rescuedTokens } from './reply-message';
import { withEarlierRounds, type EarlierUsage } from './tool-loop';
import { extractSay } from '../voice-notes';
import { applyReplyChanges, type CodexMode, type ReplyChanges } from '../artifacts/commit-writes';
import { createLibrarian } from '../artifacts/librarian';
import { previousReplyText, processReplyArtifacts } from '../artifacts/reply-artifacts';
import type { ToolSave } from '../artifacts/reply-tags';
import { errorText, type RoadContext } from './road-context';

export const RESCUE_PROMPT =
  "Stop reasoning now and write your COMPLETE final answer based on the reasoning above (even if it's unfinished) — directly and in full, with no further thinking. Include any <artifact>/<codex> blocks the task calls for.";

interface PassResult {
  reply: string;
  stats?: StreamStats;
  citations?: Citation[];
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

export function createReplyCommit(ctx: RoadContext) {
  const { store, deps, now, journals, controllers, answerNowIds, texts, running, chatOf, generationOf, patchGeneration, onStats, request } = ctx;
  const librarian = createLibrarian(store, { streamChatCompletion: deps.streamChatCompletion, now });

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
    // A reply that is only the gist shows it as its text too, so the transcript has what was said.
    const said = f.settings.voiceMode ? extractSay(content) : undefined;
    if (said) content = said.cleaned || said.say;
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

  function markUnread(chatId: string): void {
    if (store.state.activeChatId === chatId || store.state.unreadChatIds.includes(chatId)) return;
    store.set({ unreadChatIds: [...store.state.unreadChatIds, chatId] });
  }

  return {
    finish,
    /** Held-edit merges, dismissals and restores of earlier versions. */
    librarian,
  };
}

export type ReplyCommit = ReturnType<typeof createReplyCommit>;
