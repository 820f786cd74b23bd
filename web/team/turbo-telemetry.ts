// The Control Center's figures for the newest Turbo reply: from its run record,
// or, for an older run, recovered from its saved meta line.

import { formatCount } from '../common/format';
import type { Message } from '../storage/records';
import type { StreamStats } from '../providers/stream-reader';
import type { TurboRun, TurboSection } from './turbo-rules';

export interface TurboTelemetry {
  running: boolean;
  done: number;
  workers: number;
  ms: number;
  output?: number;
  reasoning?: number;
  input?: number;
  cache?: number;
  usd?: number;
  firstMs?: number;
  speed?: number;
  older: boolean;
  sections: TurboSection[];
}

const sum = (sections: readonly TurboSection[], pick: (s: StreamStats) => number | undefined) => {
  let total = 0;
  for (const s of sections) {
    const v = s.stats ? pick(s.stats) : undefined;
    if (typeof v !== 'number') return undefined;
    total += v;
  }
  return total;
};

const OLDER_META = /^(\d+)\/3 sections finished · Low reasoning · No checker · ([\d.]+)s · ([\d,.\s]+) in · ([\d,.\s]+) out · ([\d,.\s]+) reasoning · \$([\d.]+)/;
const number = (text: string) => Number(text.replace(/[^\d.]/g, ''));

export function turboTelemetry(m: Message | undefined): TurboTelemetry | undefined {
  if (!m) return undefined;
  const run = m.turboRun as TurboRun | undefined;
  if (run && Array.isArray(run.sections)) {
    const { sections } = run;
    const running = sections.some((s) => s.state === 'waiting');
    const output = sum(sections, (s) => s.completionTokens);
    const done = sections.filter((s) => s.state === 'done');
    return {
      running, done: done.length, workers: sections.length, ms: run.ms, output,
      reasoning: sum(sections, (s) => s.reasoningTokens), input: sum(sections, (s) => s.promptTokens), cache: sum(sections, (s) => s.cachedTokens), usd: sum(sections, (s) => s.costUsd),
      firstMs: done.length ? Math.min(...done.map((s) => s.ms)) : undefined,
      speed: !running && output !== undefined && run.ms > 0 ? output / (run.ms / 1000) : undefined,
      older: false, sections,
    };
  }
  const old = OLDER_META.exec(m.meta ?? '');
  if (!old) return undefined;
  const ms = Number(old[2]) * 1000;
  const output = number(old[4]);
  return { running: false, done: Number(old[1]), workers: 3, ms, input: number(old[3]), output, reasoning: number(old[5]), usd: Number(old[6]), speed: ms > 0 ? output / (ms / 1000) : undefined, older: true, sections: [] };
}

const known = (v: number | undefined, show: (v: number) => string) => (v === undefined ? 'Unavailable' : show(v));
const seconds = (ms: number) => `${(ms / 1000).toFixed(1)}s`;

export interface TelemetryRow {
  label: string;
  value: string;
  note?: string;
  title?: string;
}

export function telemetryRows(t: TurboTelemetry): TelemetryRow[] {
  return [
    { label: 'Writers', value: `${t.done}/${t.workers} finished`, note: t.running ? 'Running · sections arrive independently' : 'Low reasoning · no checker' },
    { label: 'Total time', value: seconds(t.ms), ...(t.running ? { note: 'At latest worker update' } : {}) },
    {
      label: 'Combined speed', value: known(t.speed, (v) => `${v.toFixed(1)} tok/s`), note: 'Whole-run output throughput',
      title: 'All workers’ output tokens, including reported reasoning, divided by the whole run’s elapsed time. Includes waiting. Not an individual model’s decode speed.',
    },
    { label: 'First section', value: known(t.firstMs, seconds), note: 'Completed section, not first token' },
    { label: 'Total input', value: known(t.input, formatCount), note: 'Across workers · not context-window use' },
    { label: 'Total output', value: known(t.output, formatCount), note: `${known(t.reasoning, formatCount)} reasoning tokens included` },
    { label: 'Cached input', value: known(t.cache, formatCount) },
    { label: 'Run cost', value: known(t.usd, (v) => `$${v.toFixed(5)}`) },
  ];
}

export function writerRow(s: TurboSection): { title: string; time: string; state: string; usage: string; first: string } {
  const st = s.stats;
  return {
    title: `Writer ${s.worker + 1}`,
    time: s.state === 'waiting' ? 'Writing…' : seconds(s.ms),
    state: s.error ? `${s.state} · ${s.error}` : s.state,
    usage: `${known(st?.completionTokens, formatCount)} output · ${known(st?.promptTokens, formatCount)} input`,
    first: `First token ${known(st?.ttftMs, seconds)} · ${st?.providerRoute || 'Host unavailable'}`,
  };
}
