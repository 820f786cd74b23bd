// What a run may spend: every call reserves its worst case before it starts,
// counting bytes for tokens, so a budget is never passed by a call in flight.

import type { StreamStats } from '../providers/stream-reader';
import { utf8Length } from '../common/text-measure';

/** Dollars per million tokens, as sent in `orMaxPrice`. */
export interface Price {
  prompt: number;
  completion: number;
  request: number;
}

const PROMPT_SLACK = 4096;

export function reserveUsd(system: string, user: string, outputLimit: number, price: Price): number {
  const bytes = utf8Length(system) + utf8Length(user);
  return ((bytes + PROMPT_SLACK) * price.prompt + outputLimit * price.completion) / 1_000_000;
}

/** Spent so far: each earlier call's reported charge, or its reservation when it reported none. */
export function spentUsd(calls: readonly { reserveUsd: number; stats?: Pick<StreamStats, 'costUsd'> }[]): number {
  return calls.reduce((sum, c) => sum + (c.stats?.costUsd ?? c.reserveUsd), 0);
}
