// Work run after a delay or with the next input, whichever comes first, and once.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { soonOrWithInput } from './with-input';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('soonOrWithInput', () => {
  it.each([
    ['a key press', () => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true }))],
    ['an edit', () => document.body.dispatchEvent(new InputEvent('beforeinput', { bubbles: true }))],
    ['the delay', () => vi.advanceTimersByTime(60)],
  ])('runs once, at %s', (_, happen) => {
    const run = vi.fn();
    soonOrWithInput(run, 60);
    expect(run).not.toHaveBeenCalled();
    happen();
    expect(run).toHaveBeenCalledTimes(1);
    document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true }));
    vi.advanceTimersByTime(100);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('runs never once cancelled', () => {
    const run = vi.fn();
    soonOrWithInput(run, 60)();
    document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true }));
    vi.advanceTimersByTime(100);
    expect(run).not.toHaveBeenCalled();
  });
});
