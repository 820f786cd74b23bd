// Where the transcript's ▲ ▼ and bookmark steps go.

import type { Message } from '../../storage/records';

export interface StepTarget {
  /** Position among the candidates. */
  index: number;
  /** +1 onto the last candidate: jump to the very bottom instead. */
  toBottom: boolean;
}

/**
 * `current` is the last candidate at or above the reading position (−1 for
 * none); the target is one step on, kept within the candidates.
 */
export function stepTarget(count: number, current: number, step: -1 | 1, bottomOnLast: boolean): StepTarget | undefined {
  if (!count) return undefined;
  const index = Math.min(count - 1, Math.max(0, current + step));
  return { index, toBottom: bottomOnLast && step === 1 && index === count - 1 };
}

/** The last position whose value is at most `limit`, or −1. */
export function lastAtOrBefore(values: readonly number[], limit: number): number {
  let found = -1;
  values.forEach((v, i) => {
    if (v <= limit) found = i;
  });
  return found;
}

/** The message indexes navigation stops at: user and assistant messages that are not delegations. */
export const messageStops = (messages: readonly Message[]) =>
  messages.flatMap((m, i) => ((m.role === 'user' || m.role === 'assistant') && !(m as { delegation?: unknown }).delegation ? [i] : []));

export const bookmarkStops = (messages: readonly Message[]) => messages.flatMap((m, i) => (m.bookmarked ? [i] : []));

export const showsNavigation = (messages: readonly Message[]) => messages.some((m) => m.role === 'user' || m.role === 'assistant');
