// Smart's runner: three panel answers at once, then a comparison and a final
// answer by the synthesizer, within $0.25. Never throws: failures end in an
// incomplete run with the reason as its note.

import { reserveUsd, spentUsd } from './reservation';
import { parseSmartAnalysis } from './run-parsers';
import {
  SMART_ANSWER_SYSTEM, SMART_BUDGET_USD, SMART_COMPARE_SYSTEM, SMART_HOST_PRICE_CAP, SMART_LIMITS, SMART_PANEL_SYSTEM, SMART_TEXTS, TEAM_CALL_MS, smartStops,
  type SmartPhase, type SmartReceipt, type SmartRun,
} from './smart-rules';
import type { SmartConfig } from './swarm-config';
import { callStop, errorMessage, raceStop, realClock, type Clock, type TeamCall } from './team-call';
import { callEnding } from '../chat/generation/reply-endings';

export interface SmartArgs {
  config: SmartConfig;
  goal: string;
  context: string;
  signal: AbortSignal;
  call: TeamCall;
  onProgress(phase: SmartPhase, receipts: SmartReceipt[]): void;
  /** The final answer streamed so far. */
  onDelta?(text: string): void;
  clock?: Clock;
}

class RunStop extends Error {}

export async function runSmart(args: SmartArgs): Promise<SmartRun> {
  const clock = args.clock ?? realClock;
  const started = clock.now();
  const receipts: SmartReceipt[] = [];
  const run: SmartRun = { text: '', receipts, complete: false, note: '', ms: 0 };
  const progress = (phase: SmartPhase) => args.onProgress(phase, receipts.map((r) => ({ ...r })));

  const reserve = (phase: SmartPhase, system: string, user: string) => reserveUsd(system, user, SMART_LIMITS[phase], SMART_HOST_PRICE_CAP);

  const ask = async (phase: SmartPhase, model: string, system: string, user: string, onDelta?: (piece: string) => void): Promise<string> => {
    const receipt: SmartReceipt = { phase, model, reserveUsd: reserve(phase, system, user), text: '', status: 'running' };
    if (smartStops(spentUsd(receipts), receipt.reserveUsd)) throw new RunStop(SMART_TEXTS.budget);
    receipts.push(receipt);
    progress(phase);
    const stop = callStop(args.signal, TEAM_CALL_MS, clock);
    try {
      const reply = await raceStop(
        args.call({ model, system, user, maxTokens: SMART_LIMITS[phase], signal: stop.signal, price: { ...SMART_HOST_PRICE_CAP }, onStats: (s) => (receipt.stats = s), onDelta }),
        stop.signal,
      );
      const text = reply.trim();
      receipt.text = text;
      if (!text) throw new RunStop(SMART_TEXTS.empty(phase));
      const ending = callEnding(receipt.stats);
      if (ending !== 'finished') throw new RunStop(SMART_TEXTS.ending[ending](phase));
      receipt.status = 'complete';
      return text;
    } catch (e) {
      receipt.status = 'failed';
      receipt.error = e instanceof RunStop ? e.message : stop.signal.aborted ? SMART_TEXTS.aborted : errorMessage(e);
      throw e instanceof RunStop ? e : new RunStop(args.signal.aborted ? SMART_TEXTS.stopped : receipt.error);
    } finally {
      stop.done();
      progress(phase);
    }
  };

  try {
    const user = JSON.stringify({ conversation: args.context, request: args.goal });
    if (3 * reserve('panel', SMART_PANEL_SYSTEM, user) > SMART_BUDGET_USD) throw new RunStop(SMART_TEXTS.tooLarge);
    const answers = await Promise.allSettled(args.config.panel.map((model) => ask('panel', model, SMART_PANEL_SYSTEM, user)));
    if (args.signal.aborted) throw new RunStop(SMART_TEXTS.stopped);
    const budget = answers.find((a): a is PromiseRejectedResult => a.status === 'rejected' && a.reason instanceof RunStop && a.reason.message === SMART_TEXTS.budget);
    if (budget) throw budget.reason;
    if (answers.some((a) => a.status === 'rejected')) throw new RunStop(SMART_TEXTS.panelFailed);
    const panel = args.config.panel.map((model, i) => ({ id: `P${i + 1}`, model, answer: (answers[i] as PromiseFulfilledResult<string>).value }));
    const compared = await ask('compare', args.config.synthesizer, SMART_COMPARE_SYSTEM, JSON.stringify({ context: user, panel }));
    run.analysis = parseSmartAnalysis(compared);
    let streamed = '';
    run.text = await ask('answer', args.config.synthesizer, SMART_ANSWER_SYSTEM, JSON.stringify({ context: user, panel, analysis: run.analysis }), (piece) => {
      streamed += piece;
      run.text = streamed;
      args.onDelta?.(streamed);
    });
    run.complete = true;
    run.note = SMART_TEXTS.complete;
  } catch (e) {
    run.complete = false;
    run.note = args.signal.aborted ? SMART_TEXTS.stopped : errorMessage(e);
  }
  run.ms = clock.now() - started;
  return { ...run, receipts: receipts.map((r) => ({ ...r })) };
}
