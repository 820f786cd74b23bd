// Smart Value's runner: plan, work, check, and at most one revise and recheck,
// one call after another within the $0.10 limit. Never throws: every failure
// ends in a run that did not pass, with the reason as its note.

import { reserveUsd, spentUsd } from './reservation';
import { parseReviewVerdict } from './run-parsers';
import {
  TEAM_CALL_MS, VALUE_CHECK_SYSTEM, VALUE_HOST, VALUE_LIMITS, VALUE_PLAN_MODEL, VALUE_PLAN_PRICE, VALUE_PLAN_SYSTEM, VALUE_TEXTS, VALUE_WRITER_MODEL, VALUE_WRITER_PRICE,
  VALUE_WRITER_SYSTEM, valueStops, type ValuePhase, type ValueReceipt, type ValueRun,
} from './smart-rules';
import { callStop, errorMessage, raceStop, realClock, type Clock, type TeamCall } from './team-call';
import { callEnding } from '../chat/generation/reply-endings';

export interface ValueArgs {
  goal: string;
  context: string;
  signal: AbortSignal;
  call: TeamCall;
  onProgress(phase: ValuePhase, receipts: ValueReceipt[]): void;
  clock?: Clock;
}

class RunStop extends Error {}

export async function runSmartValue(args: ValueArgs): Promise<ValueRun> {
  const clock = args.clock ?? realClock;
  const started = clock.now();
  const receipts: ValueReceipt[] = [];
  let answer = '';

  const step = async (phase: ValuePhase, system: string, user: string): Promise<string> => {
    const plan = phase === 'plan';
    const model = plan ? VALUE_PLAN_MODEL : VALUE_WRITER_MODEL;
    const price = plan ? VALUE_PLAN_PRICE : VALUE_WRITER_PRICE;
    const receipt: ValueReceipt = { phase, model, reserveUsd: reserveUsd(system, user, VALUE_LIMITS[phase], price) };
    const spent = spentUsd(receipts);
    receipts.push(receipt);
    if (valueStops(spent, receipt.reserveUsd)) throw new RunStop(VALUE_TEXTS.budget);
    if (args.signal.aborted) throw new RunStop(VALUE_TEXTS.stopped);
    args.onProgress(phase, receipts.map((r) => ({ ...r })));
    const stop = callStop(args.signal, TEAM_CALL_MS, clock);
    try {
      const reply = await raceStop(
        args.call({ model, system, user, maxTokens: VALUE_LIMITS[phase], signal: stop.signal, price: { ...price }, hostPin: VALUE_HOST, hostPinSoft: false, onStats: (s) => (receipt.stats = s) }),
        stop.signal,
      );
      const text = reply.trim();
      if (!text) throw new RunStop(VALUE_TEXTS.empty(phase));
      const ending = callEnding(receipt.stats);
      if (ending !== 'finished') throw new RunStop(VALUE_TEXTS.ending[ending](phase));
      return text;
    } catch (e) {
      if (e instanceof RunStop) throw e;
      throw new RunStop(args.signal.aborted ? VALUE_TEXTS.stopped : errorMessage(e));
    } finally {
      stop.done();
    }
  };

  const end = (passed: boolean, note: string): ValueRun => ({ text: answer, passed, note, receipts, ms: clock.now() - started });

  try {
    const plan = await step('plan', VALUE_PLAN_SYSTEM, JSON.stringify({ conversation: args.context, request: args.goal }));
    const brief = JSON.stringify({ conversation: args.context, request: args.goal, plan });
    answer = await step('work', VALUE_WRITER_SYSTEM, brief);
    const review = async (phase: 'check' | 'recheck') =>
      parseReviewVerdict(await step(phase, VALUE_CHECK_SYSTEM, JSON.stringify({ conversation: args.context, request: args.goal, plan, answer })));
    let verdict = await review('check');
    if (!verdict.pass) {
      answer = await step('revise', VALUE_WRITER_SYSTEM, JSON.stringify({ brief, answer, failures: verdict.failures }));
      verdict = await review('recheck');
    }
    return end(verdict.pass, verdict.pass ? VALUE_TEXTS.passed : `Review still found issues: ${verdict.failures.join('; ')}`);
  } catch (e) {
    return end(false, args.signal.aborted ? VALUE_TEXTS.stopped : errorMessage(e));
  }
}
