import { afterEach, describe, expect, it, vi } from 'vitest';
import { timeoutSignal } from './abort';

describe('timeoutSignal', () => {
  afterEach(() => vi.useRealTimers());

  it('aborts with a TimeoutError once its time has passed, not before', () => {
    vi.useFakeTimers();
    const signal = timeoutSignal(1_000);
    vi.advanceTimersByTime(999);
    expect(signal.aborted).toBe(false);
    vi.advanceTimersByTime(1);
    expect(signal.aborted).toBe(true);
    expect((signal.reason as DOMException).name).toBe('TimeoutError');
  });
});
