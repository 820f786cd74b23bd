// A reply that opened with the model's private planning: where the real answer
// starts (the classifier's choice, checked against the heading rule), and the
// planning moved into the reasoning so the reply reads as an answer. Only what
// is stored changes; the unmoved reply is kept as the raw text.

export const MAX_PARAGRAPHS = 14;
const HEADING_SCAN = 40;
const HEADING_MAX = 12;
const SHORT_REASONING = 200;
export const CONFIDENT = 0.75;
export const AGREEING = 0.4;
export const MOVED_DIVIDER = '── moved from the reply: the host sent this as answer text ──';
export const LEAKED_QUESTION = 'The reply opened like private planning. Where does the real answer start?';

const OPENER = /^\s*(?:(?:okay|ok|alright|so),\s*)?(?:the user|let me|i need to|i should|i will|i'll|i must|now,?\s+let me)(?![\p{L}\p{N}])/iu;
const LOWER_START = /^\s*\p{Ll}/u;
const SECTION_START = /^(?:#{1,4}\s|---|\*\*[^*]+\*\*)/;

/** A classifier's pick of the first answer paragraph, "p<i>" from 0. */
export interface AnswerStart {
  choice: string;
  confidence: number;
}

export interface LeakedDecision {
  key: 'leaked_thinking';
  by: 'jev' | 'fallback' | 'rule';
  question: string;
  verdict: string;
  confidence?: number;
  action: string;
}

export interface Repaired {
  content: string;
  reasoning: string;
  /** The reply as it came, when paragraphs were moved. */
  raw?: string;
  decision: LeakedDecision;
}

const startsWithOpener = (reply: string) => OPENER.test(reply);

/** Planning at the start: an opener such as "Okay, the user…", or a lower-case start beside little reasoning. */
export function opensLikePlanning(reply: string, reasoning: string): boolean {
  return startsWithOpener(reply) || (reasoning.length < SHORT_REASONING && LOWER_START.test(reply));
}

export const paragraphsOf = (text: string, limit: number) =>
  text
    .split(/\n[ \t]*\n/)
    .map((p) => p.trim())
    .filter(Boolean)
    .slice(0, limit);

/** The heading rule: how many paragraphs come before the first heading, rule or bold run (1–12), else 0. */
export function headingRule(reply: string): number {
  if (!startsWithOpener(reply) && !LOWER_START.test(reply)) return 0;
  const at = paragraphsOf(reply, HEADING_SCAN).findIndex((p) => SECTION_START.test(p));
  return at >= 1 && at <= HEADING_MAX ? at : 0;
}

/** How many paragraphs to move: a confident choice, a choice the heading rule agrees with, or the rule alone without an answer. */
export function chosenStart(answer: AnswerStart | undefined, heuristic: number): { n: number; agreed: boolean; guess: number } {
  if (!answer) return { n: heuristic, agreed: false, guess: heuristic };
  const r = /^p(\d+)$/.exec(answer.choice) ? Number(answer.choice.slice(1)) : 0;
  if (r <= 0) return { n: 0, agreed: false, guess: 0 };
  if (answer.confidence >= CONFIDENT) return { n: r, agreed: false, guess: r };
  if (heuristic > 0 && Math.abs(r - heuristic) <= 1 && answer.confidence >= AGREEING) return { n: heuristic, agreed: true, guess: heuristic };
  return { n: 0, agreed: false, guess: r };
}

/** The reply split after its n-th non-empty paragraph; nothing when no text would stay. */
export function splitAfter(reply: string, n: number): { moved: string; rest: string } | undefined {
  const separator = /\n[ \t]*\n/g;
  let seen = 0;
  let from = 0;
  for (;;) {
    const match = separator.exec(reply);
    const end = match ? match.index : reply.length;
    if (reply.slice(from, end).trim()) seen++;
    if (seen === n) {
      const rest = reply.slice(end).trim();
      return rest ? { moved: reply.slice(0, end).trim(), rest } : undefined;
    }
    if (!match) return undefined;
    from = match.index + match[0].length;
  }
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/**
 * The repair of a finished reply. `ask` is the classifier, given only when it
 * may be asked (an OpenRouter key); it answers nothing when it could not say.
 */
export async function repairLeakedPlanning(
  reply: string,
  reasoning: string,
  ask?: (paragraphs: string[]) => Promise<AnswerStart | undefined>,
): Promise<Repaired | undefined> {
  if (!opensLikePlanning(reply, reasoning)) return undefined;
  const paragraphs = paragraphsOf(reply, MAX_PARAGRAPHS);
  const asking = ask !== undefined && paragraphs.length > 1;
  const answer = asking ? await ask(paragraphs).catch(() => undefined) : undefined;
  const by = answer ? 'jev' : asking ? 'fallback' : 'rule';
  const { n, agreed, guess } = chosenStart(answer, headingRule(reply));
  const split = n > 0 ? splitAfter(reply, n) : undefined;
  const decision = (verdict: string, action: string): LeakedDecision => ({
    key: 'leaked_thinking',
    by,
    question: LEAKED_QUESTION,
    verdict,
    ...(answer ? { confidence: answer.confidence } : {}),
    action,
  });
  if (!split) {
    const verdict = guess > 0 ? `probably paragraph ${guess + 1}, but not sure enough to move anything` : 'no planning found at the start';
    return { content: reply, reasoning, decision: decision(verdict, 'left the reply as it came') };
  }
  return {
    content: split.rest,
    reasoning: [reasoning.trim(), MOVED_DIVIDER, split.moved].filter(Boolean).join('\n\n'),
    raw: reply,
    decision: decision(
      `answer starts at paragraph ${n + 1}${agreed ? ' (Jev and the heading rule agree)' : ''}`,
      `moved ${plural(n, 'paragraph')} (${split.moved.length} chars) into Thinking; the original is in Raw`,
    ),
  };
}
