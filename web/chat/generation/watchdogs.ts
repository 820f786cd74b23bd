// The two per-delta watchdogs of a streaming reply: runaway reasoning with no
// answer yet, and a reply stuck repeating itself. Both keep running counters,
// so a delta costs work in proportion to its own length, not the reply's.

export const THINK_WARN_CHARS = 12_000;
export const LOOP_FIRST_CHECK = 8_000;
export const LOOP_CHECK_EVERY = 2_000;
export const LOOP_WINDOW = 4_000;
export const LOOP_GRAM = 8;
export const LOOP_MIN_POSITIONS = 500;
export const LOOP_RATIO = 0.2;

/** Distinct 8-character substrings per position over the last 4,000 characters (1 with fewer than 500 positions). */
export function distinctRatio(text: string): number {
  const window = text.slice(-LOOP_WINDOW);
  const positions = window.length - LOOP_GRAM + 1;
  if (positions < LOOP_MIN_POSITIONS) return 1;
  const seen = new Set<string>();
  for (let i = 0; i < positions; i++) seen.add(window.slice(i, i + LOOP_GRAM));
  return seen.size / positions;
}

const THINK_OPEN = '<think>';
const THINK_CLOSE = '</think>';
const ARTIFACT_OPEN = /<artifact[\s>]/g;
const ARTIFACT_CLOSE = /<\/artifact>/g;
const ARTIFACT_TAIL = 11;

/** Counts matches that end inside the newest piece, carrying a short tail so split tags still count. */
function createTagCounter(pattern: RegExp) {
  let tail = '';
  let count = 0;
  return {
    push(piece: string): number {
      const s = tail + piece;
      for (const m of s.matchAll(pattern)) if ((m.index ?? 0) + m[0].length > tail.length) count++;
      tail = s.slice(-ARTIFACT_TAIL);
      return count;
    },
  };
}

/** Reasoning length and whether any answer text arrived, read incrementally through <think> blocks. */
function createThinkScanner() {
  let carry = '';
  let open = false;
  let reasoningChars = 0;
  let answered = false;
  const account = (part: string) => {
    if (open) reasoningChars += part.length;
    else if (part.trim()) answered = true;
  };
  return {
    push(piece: string) {
      if (answered) return;
      const s = carry + piece;
      carry = '';
      let i = 0;
      for (;;) {
        const lt = s.indexOf('<', i);
        if (lt < 0) {
          account(s.slice(i));
          break;
        }
        account(s.slice(i, lt));
        const rest = s.slice(lt, lt + THINK_CLOSE.length);
        if (rest.startsWith(THINK_OPEN)) {
          open = true;
          i = lt + THINK_OPEN.length;
        } else if (rest.startsWith(THINK_CLOSE)) {
          open = false;
          i = lt + THINK_CLOSE.length;
        } else if (rest.length < THINK_CLOSE.length && (THINK_OPEN.startsWith(rest) || THINK_CLOSE.startsWith(rest))) {
          carry = rest;
          break;
        } else {
          account('<');
          i = lt + 1;
        }
      }
    },
    get reasoningChars() {
      return reasoningChars;
    },
    get answered() {
      return answered;
    },
  };
}

export interface WatchState {
  thinkWarn?: number;
  thinkDismissed?: boolean;
  loopWarn?: number;
  loopDismissed?: boolean;
  loopCheckAt?: number;
  loopStrikes?: number;
}

/** One reply's watchdogs; `push` answers the fields that changed (nothing when none did). */
export function createWatchdogs() {
  const think = createThinkScanner();
  const opens = createTagCounter(ARTIFACT_OPEN);
  const closes = createTagCounter(ARTIFACT_CLOSE);
  let artifactOpen = false;

  return {
    push(piece: string, text: string, state: WatchState): WatchState | undefined {
      const change: WatchState = {};
      think.push(piece);
      artifactOpen = opens.push(piece) > closes.push(piece);
      if (!state.thinkDismissed && state.thinkWarn === undefined && !think.answered && think.reasoningChars >= THINK_WARN_CHARS) {
        change.thinkWarn = think.reasoningChars;
      }
      const checkAt = state.loopCheckAt ?? LOOP_FIRST_CHECK;
      if (text.length >= checkAt) {
        change.loopCheckAt = checkAt + LOOP_CHECK_EVERY * (1 + Math.floor((text.length - checkAt) / LOOP_CHECK_EVERY));
        const strike = !artifactOpen && distinctRatio(text) < LOOP_RATIO;
        const strikes = strike ? (state.loopStrikes ?? 0) + 1 : 0;
        change.loopStrikes = strikes;
        if (strikes >= 2 && state.loopWarn === undefined) change.loopWarn = text.length;
        else if (state.loopWarn !== undefined && !state.loopDismissed) change.loopWarn = text.length;
      }
      return Object.keys(change).length ? change : undefined;
    },
  };
}
