import { afterEach, describe, expect, it, vi } from 'vitest';
import { createRetryWaker } from './retry-waker';

afterEach(() => vi.useRealTimers());

describe('createRetryWaker', () => {
  it('backs off 2, 4 and 8 s after failures and returns to 60 s after a success', async () => {
    vi.useFakeTimers();
    const runs: number[] = [];
    let fail = 3;
    const start = Date.now();
    const waker = createRetryWaker(async () => {
      runs.push(Math.round((Date.now() - start) / 1000));
      if (fail-- > 0) throw new Error('offline');
    }, () => true);
    waker.wake();
    await vi.advanceTimersByTimeAsync(200_000);
    waker.stop();
    expect(runs.slice(0, 6)).toEqual([0, 2, 6, 14, 74, 134]);
  });

  it('runs only while allowed, and wake tries at once', async () => {
    vi.useFakeTimers();
    let allowed = false;
    let runs = 0;
    const waker = createRetryWaker(async () => void runs++, () => allowed);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(runs).toBe(0);
    allowed = true;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(runs).toBe(1);
    waker.wake();
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toBe(2);
    waker.stop();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(runs).toBe(2);
  });
});
