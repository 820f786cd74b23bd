// Advanced Call In's one call: the specialist's answer as it streams, and its
// ending (cut short, empty, stopped or failed) as the reply shows it.

import type { StreamStats } from '../providers/stream-reader';
import { CALL_IN_TEXTS, type CallInPacket } from './call-in';
import { errorMessage, raceStop, type TeamCall, type TeamCallArgs } from './team-call';
import { callEnding } from '../chat/generation/reply-endings';

export interface CallInArgs {
  packet: CallInPacket;
  signal: AbortSignal;
  call: TeamCall;
  thinkingLevel?: TeamCallArgs['thinkingLevel'];
  /** The answer streamed so far. */
  onText(text: string): void;
}

export interface CallInResult {
  /** The answer as the reply shows it, with its ending note when it stopped early. */
  text: string;
  stats?: StreamStats;
  /** Set when the call failed or was stopped. */
  error?: string;
}

export async function runCallIn(args: CallInArgs): Promise<CallInResult> {
  let streamed = '';
  let stats: StreamStats | undefined;
  const { packet } = args;
  try {
    const reply = await raceStop(
      args.call({
        model: packet.model, system: packet.system, user: packet.user, maxTokens: 0, signal: args.signal, thinkingLevel: args.thinkingLevel ?? 'auto',
        onStats: (s) => (stats = s),
        onDelta: (piece) => {
          streamed += piece;
          args.onText(streamed);
        },
      }),
      args.signal,
    );
    const answer = (streamed || reply).trim();
    if (!answer) throw new Error(CALL_IN_TEXTS.empty);
    const ending = callEnding(stats);
    return { text: ending === 'finished' ? answer : `${answer}\n\n${CALL_IN_TEXTS.ending[ending]}`, stats };
  } catch (e) {
    const reason = args.signal.aborted ? CALL_IN_TEXTS.stopped : CALL_IN_TEXTS.failed(errorMessage(e));
    const partial = streamed.trim();
    return { text: partial ? `${partial}\n\n[${reason}]` : reason, stats, error: reason };
  }
}
