// The road from Send to a stored reply, bound to the main window's store: the
// send entry, the queue and its heads, one run per reply with the stop
// controls, the commit, and the paths that keep whatever arrived when a run
// fails, is stopped or never reaches the normal commit. Every change of a chat
// is built from the chat as it is when the change lands. This file wires those
// parts around the state they share.

import type { FrameStore } from '../../store/frame-store';
import { createReplyCommit } from './reply-commit';
import { createReplyQueue } from './reply-queue';
import { createReplyRecovery } from './reply-recovery';
import { createReplyRun } from './reply-run';
import { createRoadContext, type ChatRoadDeps, type LastRequest } from './road-context';
import { createSendEntry } from './send-entry';

export type { ChatRoadDeps, SendOptions, SendResult } from './road-context';
export { BUSY_TEXT } from './send-entry';

export function createChatRoad(store: FrameStore, deps: ChatRoadDeps) {
  const ctx = createRoadContext(store, deps);
  const recovery = createReplyRecovery(ctx);
  const commit = createReplyCommit(ctx);
  const run = createReplyRun(ctx, commit, recovery);
  const queue = createReplyQueue(ctx, run, recovery);
  const entry = createSendEntry(ctx, queue);

  return {
    ...entry,
    startQueuedGenerations: queue.startQueuedGenerations,
    stopChat: run.stopChat,
    answerNow: run.answerNow,
    stopGeneration: run.stopGeneration,
    answerNowGeneration: run.answerNowGeneration,
    dismissLoopWarning: run.dismissLoopWarning,
    dismissThinkWarning: run.dismissThinkWarning,
    recovery: recovery.crashOffers,
    /** Held-edit merges, dismissals and restores of earlier versions. */
    librarian: commit.librarian,
    lastRequest: (chatId: string): LastRequest | undefined => ctx.lastRequests.get(chatId),
    liveReplies: recovery.liveReplies,
    /** Settles once every run started so far has ended. */
    async idle(): Promise<void> {
      while (ctx.running.size) await Promise.allSettled([...ctx.running]);
    },
  };
}

export type ChatRoad = ReturnType<typeof createChatRoad>;
