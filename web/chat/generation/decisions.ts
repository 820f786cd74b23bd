// The hosted yes/no and multiple-choice classifier the send road asks for its
// judgement calls, and the decision records a reply keeps of every judgement.
// Every call is optional: a blank key, a time-out or any failure gives nothing
// and the caller takes its own rule.

import { asObject, asText } from '../../providers/json-read';
import { openRouterDecisionsUrl } from '../../providers/provider-hosts';
import { postJson } from '../../providers/provider-requests';
import type { Decision } from '../../store/generation-fields';

export const DECISIONS_MODEL = 'typesafe/jev-1.13';
export const DECISIONS_TIMEOUT_MS = 2_500;
export const NEEDS_WEB_FLOOR = 0.35;
export const WANTS_SAVED_DOC_YES = 0.5;
export const LATEST_MESSAGE_CHARS = 6_000;

export interface DecisionQuestion {
  type: 'noul' | 'choice';
  instructions: string;
  criteria: Record<string, string>;
}

export type DecisionAnswer = { type: 'noul'; noul: number } | { type: 'choice'; choice: string; confidence: number };

export interface DecisionResult {
  answers: Record<string, unknown>;
  ms: number;
  costUsd?: number;
  id?: string;
}


export const NEEDS_WEB: DecisionQuestion = {
  type: 'noul',
  instructions: "Does answering the user's latest message require looking up current or external information on the live web?",
  criteria: {
    true: 'It asks about recent events, live prices, current documentation, news, or facts the assistant cannot know from the conversation or general knowledge.',
    false: 'It is creative writing, roleplay, worldbuilding, analysis of ideas already in the chat, editing, or general knowledge.',
  },
};

export const WANTS_SAVED_DOC: DecisionQuestion = {
  type: 'noul',
  instructions: 'Is the user explicitly asking to save, store, update, or create a document or artifact?',
  criteria: {
    true: 'The user asks to save, store, file, update, or create an artifact or document.',
    false: 'The user wants a reply in the chat only, or is still discussing.',
  },
};

export const DELIVERED_YES = 0.7;
const PARAGRAPHS_ASKED = 14;

/** Where the real answer starts in a reply that opened with planning: one option per paragraph (of the first 14). */
export function answerStartsQuestion(paragraphs: readonly string[]) {
  const shown = paragraphs.slice(0, PARAGRAPHS_ASKED);
  const criteria = Object.fromEntries(shown.map((p, i) => [`p${i}`, `Paragraph ${i}: "${p.slice(0, 160)}"`]));
  return {
    state: { reply_paragraphs: shown },
    questions: {
      answer_starts: {
        type: 'choice',
        instructions:
          "A model's reply sometimes begins with its private planning (talking about 'the user' in third person, listing what it will do) before the real answer written to the user. Which paragraph is the FIRST one of the real answer? If the reply has no planning at the start, choose p0.",
        criteria,
      } satisfies DecisionQuestion,
    },
  };
}

/** Whether a reply already delivered what was asked rather than only promising it. */
export const deliveredQuestion = (userMessage: string, reply: string) => ({
  state: { user_message: userMessage, reply },
  questions: {
    delivered: {
      type: 'noul',
      instructions: 'Given state.user_message and state.reply: did the reply already deliver the complete thing the user asked for, rather than only announcing it would do it?',
      criteria: {
        true: 'The requested content is present in the reply itself (a full answer, document, or story section), even if it ends by offering more.',
        false: 'The reply only promises or describes what it will do, and the requested content is missing or cut off.',
      },
    } satisfies DecisionQuestion,
  },
});

export interface AskOptions {
  timeoutMs?: number;
  signal?: AbortSignal;
  now?: () => number;
}

/** One classifier call; nothing on a blank key, a non-success status, a missing `answers`, a failure, a cancellation or the time-out. */
export async function askDecisions(
  key: string,
  state: Record<string, unknown>,
  questions: Record<string, DecisionQuestion>,
  { timeoutMs = DECISIONS_TIMEOUT_MS, signal, now = Date.now }: AskOptions = {},
): Promise<DecisionResult | undefined> {
  if (!key.trim()) return undefined;
  const controller = new AbortController();
  const cancel = () => controller.abort();
  const timer = setTimeout(cancel, timeoutMs);
  signal?.addEventListener('abort', cancel, { once: true });
  if (signal?.aborted) cancel();
  const started = now();
  try {
    const t = { url: openRouterDecisionsUrl(), key, providerName: 'OpenRouter', withStatus: false, signal: controller.signal, headers: { 'X-Title': 'Lumaro Quarn' } };
    const res = await postJson(t, { model: DECISIONS_MODEL, state, questions });
    if (!res.ok) return undefined;
    const body = asObject(await res.json());
    const answers = asObject(body?.answers);
    if (!answers) return undefined;
    const cost = asObject(body?.usage)?.cost;
    return { answers, ms: now() - started, ...(typeof cost === 'number' ? { costUsd: cost } : {}), ...(asText(body?.id) ? { id: asText(body?.id) } : {}) };
  } catch {
    // A failure and a cancellation alike leave the caller to its own rule.
    return undefined;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', cancel);
  }
}

/** The probability of a yes/no answer; only a numeric `noul` of type "noul" counts. */
export function decisionProbability(result: DecisionResult | undefined, key: string): number | undefined {
  const answer = asObject(result?.answers[key]);
  return answer?.type === 'noul' && typeof answer.noul === 'number' && Number.isFinite(answer.noul) ? answer.noul : undefined;
}

/** A multiple-choice answer: the option key and its confidence. */
export function decisionChoice(result: DecisionResult | undefined, key: string): { choice: string; confidence: number } | undefined {
  const answer = asObject(result?.answers[key]);
  return answer?.type === 'choice' && typeof answer.choice === 'string' && typeof answer.confidence === 'number' ? { choice: answer.choice, confidence: answer.confidence } : undefined;
}

/** The start-of-run questions: does the latest message need the live web, does the user want a document saved. */
export const startOfRunQuestions = (latestUserMessage: string) => ({
  state: { latest_user_message: latestUserMessage.slice(0, LATEST_MESSAGE_CHARS) },
  questions: { needs_web: NEEDS_WEB, wants_saved_doc: WANTS_SAVED_DOC },
});

export interface WebSearchTally {
  refused: number;
  allowed: number;
}

const timing = (result: DecisionResult | undefined) => ({
  ...(result?.ms !== undefined ? { ms: result.ms } : {}),
  ...(result?.costUsd !== undefined ? { costUsd: result.costUsd } : {}),
});

function webAction(verdict: string, tally: WebSearchTally): string {
  if (tally.refused) return `refused the model's search call${tally.refused > 1 ? ` ${tally.refused}×` : ''}`;
  if (tally.allowed) return `allowed ${tally.allowed} search${tally.allowed === 1 ? '' : 'es'}`;
  return verdict === 'no' ? 'search switched off (the model did not ask)' : 'search left available (the model did not ask)';
}

/** The two records of the start-of-run call, written first in the reply's list. */
export function startOfRunRecords(result: DecisionResult | undefined, tally: WebSearchTally): Decision[] {
  const web = decisionProbability(result, 'needs_web');
  const webVerdict = web === undefined ? 'Jev unavailable: search left to the model' : web < NEEDS_WEB_FLOOR ? 'no' : 'yes / unsure';
  const doc = decisionProbability(result, 'wants_saved_doc');
  const docVerdict = doc === undefined ? 'Jev unavailable' : doc >= WANTS_SAVED_DOC_YES ? 'yes' : 'no';
  return [
    {
      key: 'web_search',
      by: web === undefined ? 'fallback' : 'jev',
      question: 'Does this message need the live web?',
      verdict: webVerdict,
      ...(web !== undefined ? { confidence: web } : {}),
      action: webAction(webVerdict, tally),
      ...timing(result),
    },
    {
      key: 'wants_saved_doc',
      by: doc === undefined ? 'fallback' : 'jev',
      question: 'Is the user asking to save or update a document?',
      verdict: docVerdict,
      ...(doc !== undefined ? { confidence: doc } : {}),
      action: 'recorded only (compared with the artifact rules before it decides anything)',
      ...timing(result),
    },
  ];
}
