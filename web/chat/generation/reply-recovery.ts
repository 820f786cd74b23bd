// What a reply keeps when it never reaches the normal commit: a failed or
// stopped run's text, marked as such; the journal guard's last insert of text
// that streamed but was never stored; and the offers of replies a crash cut
// off in the window's last run, which the live snapshot keeps listing.

import type { Generation } from '../../store/frame-store';
import { newId } from '../../common/ids';
import type { LiveGeneration } from '../../storage/live-snapshot';
import type { Conversation, Message } from '../../storage/records';
import { isAbortError } from '../../providers/provider-errors';
import type { StreamStats } from '../../providers/stream-reader';
import { estimateCostUsd } from '../../providers/usage-cost';
import { createRecoveryOffers } from './recovery-offers';
import { STREAM_FAILED_DETAIL, interruptedText, interruptedTokens, journalGuardReply } from './reply-endings';
import { insertAfterAnswers } from './reply-message';
import { errorText, type RoadContext } from './road-context';

export function createReplyRecovery(ctx: RoadContext) {
  const { store, now, journals, controllers, texts, pending, publish, chatOf, generationOf } = ctx;
  const crashOffers = createRecoveryOffers(store, publish, now);

  /** Inserts a reply after its question in the current chat; false when the chat is gone. */
  async function insertReply(chatId: string, anchorId: string | undefined, reply: Message, fields: Partial<Conversation> = {}): Promise<boolean> {
    const chat = chatOf(chatId);
    if (!chat) return false;
    await store.commitConversation({ ...chat, ...fields, messages: insertAfterAnswers(chat.messages, anchorId, reply) });
    return true;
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

  return {
    keepInterrupted,
    journalGuard,
    crashOffers,
    /** What the live snapshot lists: the replies in flight, then the unsettled recovery offers. */
    liveReplies(): { generations: [string, readonly LiveGeneration[]][]; journal(id: string): string | undefined; committed(id: string): boolean } {
      const offers = crashOffers.pending();
      const generations: [string, readonly LiveGeneration[]][] = Object.entries(store.state.generations);
      for (const o of offers) generations.push([o.convId, [{ id: o.genId, head: o.head, status: 'interrupted' }]]);
      return {
        generations,
        journal: (id) => journals.text(id) ?? offers.find((o) => o.genId === id)?.text,
        committed: (id) => journals.isCommitted(id),
      };
    },
  };
}

export type ReplyRecovery = ReturnType<typeof createReplyRecovery>;
