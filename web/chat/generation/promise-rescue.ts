// A reply that only promised the work: the test that finds it, the question
// put to the classifier whether the work was delivered after all, the texts of
// the rescue call that asks the model to do it now, and the rule that keeps
// the first reply when the rescue made things worse.

import { convertTextToolCalls, parseArtifactTags } from '../artifacts/reply-tags';
import { splitThinking } from '../../common/text-tags';
import { DELIVERED_YES, decisionProbability, type DecisionResult } from './decisions';
import type { Decision } from '../../store/generation-fields';

export type RescueReason = 'short-promise' | 'tail-promise' | 'leaked-deliberation' | 'empty-after-thinking';

export const PROMISE_RESCUE_PROMPT =
  'You described what you were about to do and then ended your turn WITHOUT emitting the tag that does it — so nothing happened. Describing an action is not performing it; only the tag performs it. If you announced SEARCHING or RESEARCHING: you cannot run searches — any web results this app fetches are ALREADY included in your context above, so do not wait for them; work from what is provided (plus your own knowledge). Do it NOW, in this reply: emit the real <artifact title="…">…complete content…</artifact> block(s), or a <recall …> tag if you must load an existing artifact first. No preamble, no plan, no further thinking — just the tag.';

const SHORT = 600;
const TAIL = 250;
const WINDOW = 60;
const OPENER = /\b(?:i['’]?ll|i will|let me|let['’]s|i['’]?m going to|i am going to)\b(?! know\b)/gi;
const ACTION =
  /\b(?:creat|writ|mak|produc|emit|re-emit|reemit|generat|draft|put together|pull up|pull them|recall|updat|revis|save|load|integrat|search|research|gather|compil|look up|fetch|scan|investigat|explor)/i;
const ENDS_QUOTED = /["'“”‘’«»*]\s*$/;
const DEFERS = /\b(?:if|once|when|whenever|where|wherever|how|however|after|anytime|any time) you\b[\s\S]{0,80}$/i;
const DELIBERATION_START = /^(?:let me |the user |i need to |i should |looking at |okay[,—: ])/i;

/** A promise to do work: an announcing phrase followed within 60 characters by a verb of doing, or "writing it out". */
export function hasPromise(text: string): boolean {
  if (/\bwriting it out\b/i.test(text)) return true;
  for (const m of text.matchAll(OPENER)) {
    if (ACTION.test(text.slice(m.index! + m[0].length, m.index! + m[0].length + WINDOW))) return true;
  }
  return false;
}

export const defersToUser = (text: string) => DEFERS.test(text);

export interface PromiseTest {
  fires: boolean;
  reason?: Exclude<RescueReason, 'empty-after-thinking'>;
  nearMiss: boolean;
}

/** Whether a reply ended on a promise instead of the work (save calls written as text count as done); never while simple artifacts are on. */
export function unkeptPromise(reply: string, simple: boolean): PromiseTest {
  const t = convertTextToolCalls(reply).text.trim();
  const eligible = t !== '' && !t.includes('<artifact');
  const promise = eligible && hasPromise(t);
  let reason: PromiseTest['reason'];
  if (eligible && !t.endsWith('?')) {
    const quoted = ENDS_QUOTED.test(t);
    if (t.length < SHORT && !quoted && promise) reason = 'short-promise';
    else if (t.length >= SHORT && !quoted && hasPromise(t.slice(-TAIL)) && !defersToUser(t)) reason = 'tail-promise';
    else if (/the user/i.test(t) && /\bartifacts?\b/i.test(t) && DELIBERATION_START.test(t)) reason = 'leaked-deliberation';
  }
  const fires = !simple && reason !== undefined;
  return { fires, ...(fires ? { reason } : {}), nearMiss: !fires && promise };
}

/** Why a reply that holds a promise was left alone: the `promise_unrescued` detail. */
export function unrescuedDetail(reply: string): string {
  const t = reply.trim();
  const why = t.endsWith('?')
    ? 'ends with a question (waiting on user)'
    : ENDS_QUOTED.test(t)
      ? 'promise is mid-reply / tail is dialogue'
      : defersToUser(t)
        ? 'defers to the user'
        : 'promise is mid-reply, tail is clean';
  return `${why} · ${t.length}ch`;
}

/** What the classifier sees of a reply: its first 2,000 characters, and of a long one its last 2,000 after a "…" line. */
export const deliveredExcerpt = (reply: string) => (reply.length > 4_000 ? `${reply.slice(0, 2_000)}\n…\n${reply.slice(-2_000)}` : reply.slice(0, 4_000));

/** The classifier's verdict on the promise: whether the rescue goes ahead, and the record of it. */
export function rescueVerdict(reason: string, result: DecisionResult | undefined): { allowed: boolean; decision: Decision } {
  const p = decisionProbability(result, 'delivered');
  const allowed = p === undefined || p < DELIVERED_YES;
  return {
    allowed,
    decision: {
      key: 'artifact_rescue',
      by: p === undefined ? 'fallback' : 'jev',
      question: `The reply looked like an unkept promise (${reason}). Was the work already delivered?`,
      verdict: p === undefined ? 'Jev unavailable' : allowed ? 'not delivered' : 'delivered',
      ...(p !== undefined ? { confidence: p } : {}),
      action: allowed ? 'rescue allowed: the app asks the model to finish' : 'rescue cancelled: the reply stays as it came',
      ...(result?.ms !== undefined ? { ms: result.ms } : {}),
      ...(result?.costUsd !== undefined ? { costUsd: result.costUsd } : {}),
    },
  };
}

/** The assistant turn the rescue call is shown: the reasoning so far and, for a promise, the reply that made it. */
export function rescueContext(reasoning: string, reply: string | undefined): string {
  return [reasoning ? `My reasoning so far:\n\n${reasoning}` : '', reply ?? ''].filter(Boolean).join('\n\n');
}

const REVERT_MIN = 400;

/** What a rescue produced: its reply without the artifact tags, plus the content of the writes they carry. */
export function rescueResultLength(answer: string, preNudge: string): number {
  const { cleaned, writes } = parseArtifactTags(convertTextToolCalls(answer).text, splitThinking(preNudge).content.trim());
  return cleaned.length + writes.reduce((n, w) => n + w.content.length, 0);
}

/** The first reply without its thinking, kept when it is long and the rescue's result is under half of it. */
export function preferPreNudgeText(preNudge: string, resultLength: number): string | undefined {
  const kept = splitThinking(preNudge).content.trim();
  return kept.length >= REVERT_MIN && resultLength < kept.length / 2 ? kept : undefined;
}
