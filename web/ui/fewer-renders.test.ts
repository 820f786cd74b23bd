// A value paced to the renders its component makes anyway.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePacedValue } from './fewer-renders';

beforeEach(() => vi.useFakeTimers({ now: 10_000 }));
afterEach(() => vi.useRealTimers());

describe('usePacedValue', () => {
  it('shows a change after a quiet spell at once, holds quick ones for a later render, and shows the last once still', () => {
    const { result, rerender } = renderHook(({ v }) => usePacedValue(v, 250), { initialProps: { v: 'a' } });
    expect(result.current).toBe('a');
    rerender({ v: 'ab' });
    expect(result.current).toBe('ab');

    // Typing on every 100 ms: a change shows only in a render 250 ms after the last shown one.
    const shown: string[] = [];
    for (const v of ['abc', 'abcd', 'abcde', 'abcdef']) {
      act(() => void vi.advanceTimersByTime(100));
      rerender({ v });
      shown.push(result.current);
    }
    expect(shown).toEqual(['ab', 'ab', 'abcde', 'abcde']);

    // The last one shows once the value has held still for the pace.
    act(() => void vi.advanceTimersByTime(249));
    expect(result.current).toBe('abcde');
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toBe('abcdef');
  });
});
