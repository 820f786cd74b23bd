// Text rules of dictation: repetition loops from transcription models, and
// dropping the words in at the caret.

const WORDS_BEFORE_COLLAPSING = 6;
const LONGEST_PHRASE = 8;
const LOOP_REPEATS = 3;

const comparable = (w: string) => w.toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');

function samePhrase(words: readonly string[], a: number, b: number, len: number): boolean {
  if (b + len > words.length) return false;
  for (let k = 0; k < len; k++) if (comparable(words[a + k]) !== comparable(words[b + k])) return false;
  return true;
}

/** Removes the repetition loops transcription models produce on silence. */
export function collapseRepeats(text: string): string {
  const trimmed = text.trim();
  const words = trimmed.split(/\s+/);
  if (words.length < WORDS_BEFORE_COLLAPSING) return trimmed;
  let kept: string[] = [];
  for (const w of words) {
    const c = comparable(w);
    const n = kept.length;
    if (c && n >= 2 && comparable(kept[n - 1]) === c && comparable(kept[n - 2]) === c) continue;
    kept.push(w);
  }
  for (let len = 1; len <= LONGEST_PHRASE; len++) {
    const out: string[] = [];
    let i = 0;
    while (i < kept.length) {
      let repeats = 1;
      while (samePhrase(kept, i, i + repeats * len, len)) repeats++;
      if (repeats >= LOOP_REPEATS && i + len <= kept.length) {
        out.push(...kept.slice(i, i + len));
        i += repeats * len;
      } else {
        out.push(kept[i]);
        i++;
      }
    }
    kept = out;
  }
  return kept.join(' ');
}

/** Puts dictated text in place of the selection, with a blank before it when it would touch the previous word. */
export function insertAtCaret(value: string, selectionStart: number, selectionEnd: number, text: string): { value: string; caret: number } {
  const t = text.trim();
  const clamp = (n: number) => Math.max(0, Math.min(value.length, n));
  const start = clamp(selectionStart);
  const end = clamp(selectionEnd);
  if (!t) return { value, caret: end };
  const before = value.slice(0, start);
  const lead = before !== '' && !/\s$/.test(before) ? ' ' : '';
  return { value: before + lead + t + value.slice(end), caret: before.length + lead.length + t.length };
}
