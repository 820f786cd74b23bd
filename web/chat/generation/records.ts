// The in-memory fields of one queued or running reply that the run machinery
// and the transcript read, beyond those the live snapshot reads.

import type { Decision } from './decisions';

export interface GenerationFields {
  /** The user message being answered. */
  anchorId?: string;
  ping?: boolean;
  web?: boolean;
  plan?: boolean;
  doc?: boolean;
  scope?: Record<string, unknown>;
  /** Sent as a last user-role message (Sharper, Continue). */
  redoNote?: string;
  tempOverride?: number;
  promptTokensEstimate?: number;
  prevApiAt?: number;
  firstDeltaAt?: number;
  lastDeltaAt?: number;
  liveMaxGapMs?: number;
  lastSignalAt?: number;
  lastKeepaliveAt?: number;
  keepalives?: number;
  promptTokens?: number;
  completionTokens?: number;
  cachedTokens?: number;
  costUsd?: number;
  routeHost?: string;
  priorPasses?: string[];
  /** The decision records gathered so far, for the live view. */
  decisions?: Decision[];
  thinkWarn?: number;
  thinkDismissed?: boolean;
  loopWarn?: number;
  loopCheckAt?: number;
  loopStrikes?: number;
  loopDismissed?: boolean;
}
