// Turbo's runner: all writers start at once, each with its own stop and timer,
// and report as they finish.

import { TURBO_BUDGET_TEXT, TURBO_BUDGET_USD, TURBO_DEFAULT_PRICE, TURBO_ERRORS, TURBO_OUTPUT_LIMIT, TURBO_WRITER_MS, TURBO_WRITER_SYSTEM, turboNote, turboReserveUsd, turboSectionsText, turboWriterPrompts, type TurboRun, type TurboSection } from './turbo-rules';
import type { Price } from './reservation';
import type { StreamStats } from '../providers/stream-reader';
import { callStop, errorMessage, raceStop, realClock, type Clock, type TeamCall } from './team-call';
import { callEnding } from '../chat/generation/reply-endings';

export interface TurboArgs {
  goal: string;
  context: string;
  workers: 3 | 6;
  model: string;
  host: string;
  signal: AbortSignal;
  price?: Price;
  call: TeamCall;
  onProgress(run: TurboRun): void;
  clock?: Clock;
}

export async function runTurbo(args: TurboArgs): Promise<TurboRun> {
  const clock = args.clock ?? realClock;
  const price = args.price ?? TURBO_DEFAULT_PRICE;
  const users = turboWriterPrompts(args.goal, args.context, args.workers);
  if (turboReserveUsd(users, price) > TURBO_BUDGET_USD) throw new Error(TURBO_BUDGET_TEXT);
  const started = clock.now();
  const sections: TurboSection[] = users.map((_, worker) => ({ worker, text: '', state: 'waiting', ms: 0 }));
  const snapshot = (note: string): TurboRun => ({ text: turboSectionsText(sections), sections: sections.map((s) => ({ ...s })), ms: clock.now() - started, note });

  const write = async (worker: number, user: string) => {
    const stop = callStop(args.signal, TURBO_WRITER_MS, clock);
    let stats: StreamStats | undefined;
    let text = '';
    let error: string | undefined;
    try {
      const reply = await raceStop(
        args.call({ model: args.model, system: TURBO_WRITER_SYSTEM, user, maxTokens: TURBO_OUTPUT_LIMIT, signal: stop.signal, price, hostPin: args.host, hostPinSoft: false, onStats: (s) => (stats = s) }),
        stop.signal,
      );
      text = reply.trim();
      const ending = callEnding(stats);
      if (!text) error = TURBO_ERRORS.empty;
      else if (ending !== 'finished') error = TURBO_ERRORS[ending];
    } catch (e) {
      error = args.signal.aborted ? TURBO_ERRORS.stopped : stop.timedOut() ? TURBO_ERRORS.timeout : errorMessage(e);
    } finally {
      stop.done();
    }
    sections[worker] = { worker, text, state: error ? 'failed' : 'done', ...(error ? { error } : {}), ...(stats ? { stats } : {}), ms: clock.now() - started };
    args.onProgress(snapshot('In progress'));
  };

  await Promise.all(users.map((user, i) => write(i, user)));
  return snapshot(turboNote(sections));
}
