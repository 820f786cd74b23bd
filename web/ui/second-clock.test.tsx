// One second clock for every countdown: one timer, all of them advanced by the same tick.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSecondClock } from './second-clock';

beforeEach(() => vi.useFakeTimers({ now: 100_000 }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Seconds({ name, on = true }: { name: string; on?: boolean }) {
  return <span data-testid={name}>{Math.floor(useSecondClock(on) / 1000)}</span>;
}

describe('useSecondClock', () => {
  it('advances every shown countdown with one timer, and a stopped one not at all', () => {
    const { unmount } = render(
      <>
        <Seconds name="a" />
        <Seconds name="b" />
        <Seconds name="off" on={false} />
      </>,
    );
    expect(vi.getTimerCount()).toBe(1);
    act(() => void vi.advanceTimersByTime(2_000));
    expect([screen.getByTestId('a').textContent, screen.getByTestId('b').textContent, screen.getByTestId('off').textContent]).toEqual(['102', '102', '100']);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
