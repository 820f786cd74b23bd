// How a reply that did not finish normally is kept: the interrupted reply
// (stopped, failed, stalled or cut off) and the journal guard's copy of text
// the normal path never stored. Pure rules; the run inserts what they build.

import { formatCount } from '../../common/format';
import type { StreamStats } from '../../providers/stream-reader';
import { splitThinking } from '../../common/text-tags';

export const STOPPED_MARKER = '\n\n*(stopped)*';
export const EARLIER_PASS_MARKER =
  '\n\n*(incomplete — the request that would have replaced this text failed, so the earlier pass is kept here instead of being lost)*';
export const DROPPED_MARKER = '\n\n*(incomplete — the connection dropped mid-reply; retry to continue)*';
export const RECOVERED_MARKER =
  '\n\n*(recovered — this reply was generated but never got stored by the normal path; kept so nothing you paid for is lost)*';
export const EMPTY_RESULT_TEXT =
  'No usable reply was received for that message, so no answer was saved. The cause is unknown; you can try sending again.';
export const STREAM_FAILED_DETAIL = 'stream failed/stalled';

export const thinkingOnlyText = (chars: number) =>
  `*The model never wrote a reply: it spent its whole output budget reasoning (${formatCount(chars)} characters) and stopped mid-thought. The reasoning is kept below — reroll to get an answer.*`;

const RECALL_TAG = /<recall>[\s\S]*?<\/recall>/gi;

export const removeRecallTags = (text: string) => text.replace(RECALL_TAG, '');

/**
 * How a stream that returned ended: "complete" with a finish reason or "[DONE]";
 * "stalled" when it went silent for the stall limit; "cut" when it simply stopped.
 */
export function streamEnding(stats: Pick<StreamStats, 'stalled' | 'finishReason' | 'sawDone'> | undefined): 'complete' | 'stalled' | 'cut' {
  if (!stats) return 'cut';
  if (stats.stalled) return 'stalled';
  return stats.finishReason || stats.sawDone ? 'complete' : 'cut';
}

export type CallEnding = 'finished' | 'length' | 'stalled' | 'cut';

/**
 * How a call's stream ended, read as the road reads its own: finished, cut at
 * the output limit, given up on after a stall, or cut off with neither a
 * finish reason nor "[DONE]".
 */
export function callEnding(stats?: StreamStats): CallEnding {
  const ending = streamEnding(stats);
  if (ending !== 'complete') return ending;
  return stats!.truncated || stats!.finishReason === 'length' ? 'length' : 'finished';
}

export interface InterruptedText {
  content: string;
  reasoning: string;
  priorPasses: string[];
}

/** The stored text of a failed or stopped run, or nothing when no text arrived. */
export function interruptedText(rawText: string, priorPasses: readonly string[], stopped: boolean): InterruptedText | undefined {
  const split = splitThinking(rawText);
  let text = removeRecallTags(split.content).trim();
  let passes = [...priorPasses];
  let marker = stopped ? STOPPED_MARKER : DROPPED_MARKER;
  if (!text && passes.length) {
    text = removeRecallTags(splitThinking(passes[passes.length - 1]).content).trim();
    passes = passes.slice(0, -1);
    marker = EARLIER_PASS_MARKER;
  }
  if (!text) return undefined;
  return { content: text + marker, reasoning: split.reasoning, priorPasses: passes };
}

export interface TokenSplit {
  total: number;
  thinking: number;
  output: number;
  estimated: boolean;
}

/** Total, thinking and output tokens of a cut-off reply: reported counts where given, else ⌈chars ÷ 4⌉ estimates. */
export function interruptedTokens(completionTokens: number | undefined, replyChars: number, reasoningChars: number): TokenSplit {
  const chars = replyChars + reasoningChars;
  if (completionTokens !== undefined) {
    const thinking = chars ? Math.round((completionTokens * reasoningChars) / chars) : 0;
    return { total: completionTokens, thinking, output: Math.max(0, completionTokens - thinking), estimated: false };
  }
  const total = Math.round(chars / 4);
  const thinking = Math.round(reasoningChars / 4);
  return { total, thinking, output: Math.max(0, total - thinking), estimated: true };
}

export interface GuardedReply {
  content: string;
  reasoning: string;
  thinkingOnly: boolean;
}

/** What the journal guard stores from a journal the normal path did not commit; nothing for a blank one. */
export function journalGuardReply(journal: string): GuardedReply | undefined {
  if (!journal.trim()) return undefined;
  const split = splitThinking(journal);
  const reply = removeRecallTags(split.content).trim();
  if (reply) return { content: reply + RECOVERED_MARKER, reasoning: split.reasoning, thinkingOnly: false };
  if (split.reasoning) return { content: thinkingOnlyText(split.reasoning.length), reasoning: split.reasoning, thinkingOnly: true };
  return undefined;
}
