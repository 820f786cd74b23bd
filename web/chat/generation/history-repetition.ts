// Runaway repetition in earlier replies, trimmed from what is sent (the stored
// chat keeps it): a phrase repeated six or more times in a row goes out as two
// copies and a note saying how many were left out.

import { formatCount } from '../../common/format';
import type { Decision } from '../../store/generation-fields';

const MIN_TEXT = 400;
const MIN_UNIT = 6;
const MAX_UNIT = 240;
const MIN_COPIES = 6;
const MEMO_SIZE = 300;
const TWO_WORDS = /\p{L}{2,}[^\p{L}]+\p{L}{2,}/u;
const LETTER = /\p{L}/u;
const WORD_CHAR = /[\p{L}\p{N}]/u;

export const trimMarker = (more: number) => `[… the same phrase repeated ${more} more times — trimmed before sending …] `;

export interface Trimmed {
  text: string;
  /** Characters left out, 0 when nothing was trimmed. */
  removed: number;
}

/** Consecutive copies of text[at, at + unit) starting at `at`. */
function copiesAt(text: string, at: number, unit: number): number {
  let copies = 1;
  while (at + (copies + 1) * unit <= text.length) {
    const start = at + copies * unit;
    let same = true;
    for (let k = 0; k < unit && same; k++) same = text.charCodeAt(at + k) === text.charCodeAt(start + k);
    if (!same) break;
    copies++;
  }
  return copies;
}

/** The shortest unit at `at` repeated at least six times in a row that holds two words, or nothing. */
function runAt(text: string, at: number): { unit: number; copies: number } | undefined {
  for (let unit = MIN_UNIT; unit <= MAX_UNIT && at + unit * MIN_COPIES <= text.length; unit++) {
    if (text.charCodeAt(at) !== text.charCodeAt(at + unit)) continue;
    const copies = copiesAt(text, at, unit);
    if (copies >= MIN_COPIES && TWO_WORDS.test(text.slice(at, at + unit))) return { unit, copies };
  }
  return undefined;
}

function trimUncached(text: string): Trimmed {
  if (text.length < MIN_TEXT) return { text, removed: 0 };
  let out = '';
  let removed = 0;
  let i = 0;
  while (i < text.length) {
    const startsWord = LETTER.test(text[i]) && (i === 0 || !WORD_CHAR.test(text[i - 1]));
    const run = startsWord ? runAt(text, i) : undefined;
    if (!run) {
      out += text[i++];
      continue;
    }
    out += text.slice(i, i + 2 * run.unit) + trimMarker(run.copies - 2);
    removed += (run.copies - 2) * run.unit;
    i += run.copies * run.unit;
  }
  return { text: out, removed };
}

const memo = new Map<string, Trimmed>();

/** The text as sent, memoised for the window (the oldest of 300 results dropped first). */
export function trimRepetition(text: string): Trimmed {
  const hit = memo.get(text);
  if (hit) return hit;
  const result = trimUncached(text);
  memo.set(text, result);
  if (memo.size > MEMO_SIZE) memo.delete(memo.keys().next().value!);
  return result;
}

/** The record of the first trimming in a reply's requests. */
export function repetitionDecision(replies: number, chars: number): Decision {
  return {
    key: 'history_repetition',
    by: 'rule',
    question: 'Did earlier replies in this chat contain runaway repetition?',
    verdict: `yes — ${replies} repl${replies === 1 ? 'y' : 'ies'}, ${formatCount(chars)} repeated characters`,
    action: 'trimmed to two copies in what was sent; the saved chat is unchanged',
  };
}
