// Runaway repetition in earlier replies, cut down before it is sent again: a
// phrase repeated six or more times in a row keeps two copies and a marker.
// Only what is sent changes; the stored chat keeps its text.

export const MIN_TRIM_CHARS = 400;
const MEMO_KEPT = 300;

// A unit of 6–240 characters starting at a letter not preceded by a letter or
// digit, followed by at least five more copies of itself.
const RUN = /(?<![\p{L}\p{N}])(\p{L}[\s\S]{5,239}?)\1{5,}/gu;
const TWO_WORDS = /\p{L}{2,}[^\p{L}]+\p{L}{2,}/u;

export const repeatMarker = (n: number) => `[… the same phrase repeated ${n} more times — trimmed before sending …] `;

const memo = new Map<string, { text: string; runs: number; chars: number }>();

/** The text with each run trimmed, how many runs were found and how many characters they repeated. */
export function trimRepetition(text: string): { text: string; runs: number; chars: number } {
  if (text.length < MIN_TRIM_CHARS) return { text, runs: 0, chars: 0 };
  const known = memo.get(text);
  if (known) return known;
  let runs = 0;
  let chars = 0;
  const trimmed = text.replace(RUN, (run: string, unit: string) => {
    if (!TWO_WORDS.test(unit)) return run;
    const copies = run.length / unit.length;
    runs++;
    chars += run.length - 2 * unit.length;
    return `${unit}${unit}${repeatMarker(copies - 2)}`;
  });
  const result = { text: trimmed, runs, chars };
  memo.set(text, result);
  if (memo.size > MEMO_KEPT) memo.delete(memo.keys().next().value!);
  return result;
}
