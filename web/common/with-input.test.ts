// Work run after a delay or with the next input, whichever comes first, and once.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OWN_INPUT_WORK, TYPING_CARRY_MS, TYPING_WAIT_MS } from './with-input';

// A fresh copy for each case: no typing is carried over from the case before.
let soonOrWithInput: typeof import('./with-input').soonOrWithInput;
let runWithThisInput: typeof import('./with-input').runWithThisInput;

const press = () => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true }));

beforeEach(async () => {
  vi.resetModules();
  ({ soonOrWithInput, runWithThisInput } = await import('./with-input'));
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
});
afterEach(() => vi.useRealTimers());

describe('soonOrWithInput', () => {
  it.each([
    ['a key press', press],
    ['an edit', () => document.body.dispatchEvent(new InputEvent('beforeinput', { bubbles: true }))],
    ['the delay', () => vi.advanceTimersByTime(60)],
  ])('runs once, at %s', (_, happen) => {
    const run = vi.fn();
    soonOrWithInput(run, 60);
    expect(run).not.toHaveBeenCalled();
    happen();
    expect(run).toHaveBeenCalledTimes(1);
    press();
    vi.advanceTimersByTime(200);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the user is typing', 100, TYPING_WAIT_MS],
    ['the user stopped typing', 600, 60],
  ])('waits for the next key as long as it is due: %s', (_, sinceKey, wait) => {
    const run = vi.fn();
    press();
    vi.advanceTimersByTime(sinceKey);
    soonOrWithInput(run, 60);
    vi.advanceTimersByTime(wait - 1);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('while the user types, takes along with a key only work that has waited a while, and with a click all of it', () => {
    const run = vi.fn();
    press();
    vi.advanceTimersByTime(100);
    soonOrWithInput(run, 60);
    vi.advanceTimersByTime(TYPING_CARRY_MS - 10);
    press();
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(10);
    press();
    expect(run).toHaveBeenCalledTimes(1);
    soonOrWithInput(run, 60);
    vi.advanceTimersByTime(30);
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('redraws a stream with every second key of brisk typing, and never between keys', () => {
    // Pieces come every 50 ms and keys every 120 ms (eight a second) for three seconds.
    const runs: { atKey: boolean }[] = [];
    let cancel: (() => void) | undefined;
    let inKey = false;
    let keys = 0;
    for (let t = 10; t <= 3000; t += 10) {
      vi.advanceTimersByTime(10);
      if (t % 50 === 0) cancel ??= soonOrWithInput(() => ((cancel = undefined), runs.push({ atKey: inKey })), 60);
      if (t % 120 === 0) {
        inKey = true;
        press();
        inKey = false;
        keys++;
      }
    }
    // The first key finds the work waiting since before the typing began.
    expect(runs.slice(1).every((r) => r.atKey)).toBe(true);
    expect(runs.length).toBeGreaterThanOrEqual(Math.floor(keys / 2) - 1);
    expect(runs.length).toBeLessThanOrEqual(Math.ceil(keys / 2) + 1);
  });

  it('a key that takes along work that has waited takes along all that waits with it', () => {
    const [early, late] = [vi.fn(), vi.fn()];
    press();
    vi.advanceTimersByTime(100);
    soonOrWithInput(early, 60);
    vi.advanceTimersByTime(TYPING_CARRY_MS - 50);
    soonOrWithInput(late, 0);
    vi.advanceTimersByTime(50);
    press();
    expect(early).toHaveBeenCalledTimes(1);
    expect(late).toHaveBeenCalledTimes(1);
  });

  it("leaves the work to an editor that runs it from its own input, except for a click", () => {
    const editor = document.createElement('textarea');
    Object.entries(OWN_INPUT_WORK).forEach(([name, value]) => editor.setAttribute(name, value));
    document.body.append(editor);
    const run = vi.fn();
    soonOrWithInput(run, 60);
    editor.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true }));
    editor.dispatchEvent(new InputEvent('beforeinput', { bubbles: true }));
    expect(run).not.toHaveBeenCalled();
    runWithThisInput();
    expect(run).toHaveBeenCalledTimes(1);
    soonOrWithInput(run, 60);
    editor.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(run).toHaveBeenCalledTimes(2);
    runWithThisInput();
    vi.advanceTimersByTime(200);
    expect(run).toHaveBeenCalledTimes(2);
    editor.remove();
  });

  it('runs never once cancelled', () => {
    const run = vi.fn();
    soonOrWithInput(run, 60)();
    press();
    vi.advanceTimersByTime(200);
    expect(run).not.toHaveBeenCalled();
  });
});
