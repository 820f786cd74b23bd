// Work that should reach the screen soon, run with the user's next key or
// pointer press when that comes first: the page then lays out and paints once
// for both, where a streamed piece and a keystroke a few milliseconds apart
// would cost a frame each.

const INPUTS = ['keydown', 'beforeinput', 'pointerdown'] as const;

/** Runs `run` once: after `ms`, or at the next input if it comes sooner. Returns a cancel. */
export function soonOrWithInput(run: () => void, ms: number): () => void {
  const target = typeof window === 'undefined' ? undefined : window;
  const cancel = () => {
    clearTimeout(timer);
    for (const type of INPUTS) target?.removeEventListener(type, fire, true);
  };
  const fire = () => {
    cancel();
    run();
  };
  const timer = setTimeout(fire, ms);
  // Capturing on the window: the work is done before the page's own handlers see the input.
  for (const type of INPUTS) target?.addEventListener(type, fire, true);
  return cancel;
}
