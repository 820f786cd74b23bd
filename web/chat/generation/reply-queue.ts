// The queue of a chat's replies and its heads: a queued reply starts on a
// free head (two in a dual chat with ZaruRoru, taken in turn), and when its run
// ends in any way the journal guard runs, its state is dropped and the next
// queued reply starts.

import { nextTask } from '../../common/next-task';
import type { Generation } from '../../store/frame-store';
import { newId } from '../../common/ids';
import { recordModelCall } from '../../storage/model-cache';
import type { Conversation } from '../../storage/records';
import { resolveUsableModel } from '../../models/usable-model';
import { headsOf, plannedStarts, type Head } from './queue';
import { estimatePrompt } from './prompt-estimate';
import type { RoadContext } from './road-context';
import type { ReplyRun } from './reply-run';
import type { ReplyRecovery } from './reply-recovery';

export function createReplyQueue(ctx: RoadContext, run: ReplyRun, recovery: ReplyRecovery) {
  const { store, deps, now, journals, controllers, answerNowIds, texts, watchdogs, running, chatOf, generationsOf, generationOf, tickLive, patchGeneration, flushRepaint, documentsOf } = ctx;
  const { runReply } = run;
  const { journalGuard } = recovery;
  const lastHead = new Map<string, Head>();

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

  async function runGeneration(chatId: string, id: string, head: Head): Promise<void> {
    try {
      // The send that started the reply ends its task before the request is built, so the page can draw it between.
      await nextTask();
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

  return { queueReply, startQueuedGenerations };
}

export type ReplyQueue = ReturnType<typeof createReplyQueue>;
