// Work that should reach the screen soon, run with the user's next key or
// pointer press when that comes first: the page then lays out and paints once
// for both, where a streamed piece and a keystroke a few milliseconds apart
// would cost a frame each. While the user types, the next key is due soon, so
// the work waits longer for it, and a key takes along only work that has
// waited a while: a reply streaming beside the composer is then redrawn with
// every second key of brisk typing (at most five times a second), not with
// each, and never in a frame between two keys, so the keys stay cheap. An
// editor that renders for each keystroke runs the work from its own input
// handler instead: the work's changes and the keystroke's are then drawn in
// one render and laid out once.

const INPUTS = ['keydown', 'beforeinput', 'pointerdown'] as const;

/** An input this recent means the user is typing. */
const TYPING_MS = 500;
/** While the user types, a key takes along only work that has waited this long. */
export const TYPING_CARRY_MS = 200;
/** How long work waits at least for a key while the user types: a key comes within it after the carry's wait. */
export const TYPING_WAIT_MS = 350;
/** Inputs this close together are one press (its keydown, beforeinput and the editor's own call). */
const ONE_PRESS_MS = 20;
const OWN_ATTRIBUTE = 'data-input-work';
/** Marks an editor whose input handler calls `runWithThisInput`: its keys leave the work to it. */
export const OWN_INPUT_WORK = { [OWN_ATTRIBUTE]: 'own' } as const;

let lastInputAt = -Infinity;
/** Whether the press under way came while the user was typing. */
let typing = false;
/** The work waiting for an input, as it runs at once, with when it began to wait. */
const waiting = new Map<() => void, number>();

/**
 * Runs the waiting work now, from the input handler of an editor marked with
 * `OWN_INPUT_WORK`: all of it, or while the user types once any of it has
 * waited long enough. The rest then goes along: the page lays out and paints
 * for that work anyway, and would do it again for the rest at a later key.
 */
export function runWithThisInput(): void {
  const now = performance.now();
  const works = [...waiting];
  if (typing && !works.some(([, since]) => now - since >= TYPING_CARRY_MS)) return;
  for (const [fire] of works) fire();
}

const runsItsOwn = (event: Event) =>
  event.type !== 'pointerdown' && event.target instanceof Element && event.target.closest(`[${OWN_ATTRIBUTE}="own"]`) !== null;

// Capturing on the window: the work is done before the page's own handlers see the input.
if (typeof window !== 'undefined') {
  const onInput = (event: Event) => {
    const now = performance.now();
    if (now - lastInputAt > ONE_PRESS_MS) typing = now - lastInputAt < TYPING_MS;
    lastInputAt = now;
    // A click shows what it asks for with all that waits.
    if (event.type === 'pointerdown') typing = false;
    if (!runsItsOwn(event)) runWithThisInput();
  };
  for (const type of INPUTS) window.addEventListener(type, onInput, { capture: true, passive: true });
}

/**
 * Runs `run` once: after `ms` (at least `TYPING_WAIT_MS` while the user is
 * typing), or at the next input if it comes sooner. Returns a cancel.
 */
export function soonOrWithInput(run: () => void, ms: number): () => void {
  const wait = performance.now() - lastInputAt < TYPING_MS ? Math.max(ms, TYPING_WAIT_MS) : ms;
  const cancel = () => {
    clearTimeout(timer);
    waiting.delete(fire);
  };
  const fire = () => {
    cancel();
    run();
  };
  waiting.set(fire, performance.now());
  const timer = setTimeout(fire, wait);
  return cancel;
}
