// The in-memory fields of one queued or running reply that the run machinery
// and the transcript read, beyond those the live snapshot reads, and the
// decision records a reply keeps of every judgement. They sit in the store,
// which holds the generations map, below the chat road that fills them.

/** One judgement a reply made on its way, kept with the reply. */
export interface Decision {
  key: string;
  by: 'jev' | 'fallback' | 'rule';
  question: string;
  verdict: string;
  confidence?: number;
  action: string;
  ms?: number;
  costUsd?: number;
}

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
