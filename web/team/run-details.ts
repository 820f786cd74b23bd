// What the details under a team reply read from its stored run record (Smart,
// Smart Value, and the switched-off custom teams whose replies are only shown). The record may come from another device or an older
// build, so every field is read for what it is and a missing one stays unknown.

import { formatCount } from '../common/format';
import { isPlainObject, type Message } from '../storage/records';

export interface DetailReceipt {
  phase: string;
  model: string;
  status: string;
  error?: string;
  text: string;
  inTok?: number;
  outTok?: number;
  usd?: number;
}

export interface SmartDetails {
  complete: boolean;
  note: string;
  /** Heading and items per comparison key, in the fixed order; absent when the run has no comparison. */
  comparison?: { heading: string; items: string[] }[];
  receipts: DetailReceipt[];
}

export interface ValueDetails {
  passed: boolean;
  note: string;
  receipts: DetailReceipt[];
}

export const COMPARISON_HEADINGS = [
  ['consensus', 'Agreement'],
  ['contradictions', 'Contradictions'],
  ['coverageGaps', 'Coverage gaps'],
  ['uniqueInsights', 'Unique insights'],
  ['blindSpots', 'Blind spots'],
] as const;

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

function receiptOf(raw: unknown): DetailReceipt | undefined {
  if (!isPlainObject(raw)) return undefined;
  const stats = isPlainObject(raw.stats) ? raw.stats : {};
  const error = text(raw.error);
  return {
    phase: text(raw.phase),
    model: text(raw.model),
    status: text(raw.status),
    ...(error ? { error } : {}),
    text: text(raw.text),
    inTok: num(stats.promptTokens),
    outTok: num(stats.completionTokens),
    usd: num(stats.costUsd),
  };
}

const receiptsOf = (run: Record<string, unknown>) =>
  (Array.isArray(run.receipts) ? run.receipts : []).map(receiptOf).filter((r): r is DetailReceipt => !!r);

export function smartDetailsOf(m: Pick<Message, 'smartRun'>): SmartDetails | undefined {
  const run = m.smartRun;
  if (!isPlainObject(run)) return undefined;
  const analysis = isPlainObject(run.analysis) ? run.analysis : undefined;
  return {
    complete: run.complete === true,
    note: text(run.note),
    ...(analysis
      ? {
          comparison: COMPARISON_HEADINGS.map(([key, heading]) => ({
            heading,
            items: (Array.isArray(analysis[key]) ? analysis[key] : []).filter((x: unknown): x is string => typeof x === 'string' && x.trim() !== ''),
          })),
        }
      : {}),
    receipts: receiptsOf(run),
  };
}

export function valueDetailsOf(m: Pick<Message, 'valueRun'>): ValueDetails | undefined {
  const run = m.valueRun;
  if (!isPlainObject(run)) return undefined;
  return { passed: run.passed === true, note: text(run.note), receipts: receiptsOf(run) };
}

const costText = (usd?: number) => (usd === undefined ? 'charge unknown' : `$${usd.toFixed(6)}`);
const tokens = (n?: number) => (n === undefined ? '?' : formatCount(n));
export const tokensText = (r: DetailReceipt) => `${tokens(r.inTok)} in / ${tokens(r.outTok)} out`;

export const smartReceiptTitle = (r: DetailReceipt) => `${r.phase} · ${r.model} · ${r.status} · ${costText(r.usd)}`;
export const valueReceiptLine = (r: DetailReceipt) => `${r.phase} · ${r.model} · ${tokensText(r)} · ${costText(r.usd)}`;

/** The note as a sentence before the fixed caveat; a note that already ends a sentence keeps its own stop. */
export const valueNoteLine = (note: string) => `${/[.!?…]$/.test(note) ? note : `${note}.`} Model review only; no browser or code execution.`;

/** A step of a stored custom team run (Custom Swarm or Multi-role). */
export interface TeamStep {
  id: string;
  model: string;
  text: string;
  ms?: number;
  usd?: number;
  estimated: boolean;
}

export interface CustomRunDetails {
  multiRole: boolean;
  steps: TeamStep[];
  /** The lead step's index (`mainIndex`, else the last step); absent with no steps. */
  lead?: number;
  running: string[];
  error: string;
}

function stepOf(raw: unknown): TeamStep | undefined {
  if (!isPlainObject(raw)) return undefined;
  return { id: text(raw.id), model: text(raw.model), text: text(raw.text), ms: num(raw.ms), usd: num(raw.costUsd), estimated: raw.costEstimated === true };
}

export const isMultiRoleMeta = (meta: unknown) => typeof meta === 'string' && meta.startsWith('Multi-role');

export function customRunOf(m: Pick<Message, 'customRun' | 'meta'>): CustomRunDetails | undefined {
  const run = m.customRun;
  if (!isPlainObject(run)) return undefined;
  const steps = (Array.isArray(run.receipts) ? run.receipts : []).map(stepOf).filter((s): s is TeamStep => !!s);
  const main = num(run.mainIndex);
  const lead = main !== undefined && Number.isInteger(main) && main >= 0 && main < steps.length ? main : steps.length ? steps.length - 1 : undefined;
  const running = (Array.isArray(run.running) ? run.running : []).filter((x: unknown): x is string => typeof x === 'string');
  return { multiRole: isMultiRoleMeta(m.meta), steps, lead, running, error: text(run.error) };
}

const seconds = (ms?: number) => `${((ms ?? 0) / 1000).toFixed(1)}s`;

/** A step without a model ran as a local script rather than a model call, so it cost nothing. */
const stepCost = (s: TeamStep) => (s.usd !== undefined ? `$${s.usd.toFixed(6)}` : s.model ? 'Cost unavailable' : 'Free');

export const customDetailsTitle = (run: CustomRunDetails) => `${run.multiRole ? 'Multi-role' : 'Custom Swarm'} details · ${run.steps.length} steps`;
export const customStepTitle = (s: TeamStep) => `${s.id} · ${s.model} · ${seconds(s.ms)} · ${stepCost(s)}`;

const cardCost = (s: TeamStep) => (s.usd === undefined ? 'Cost unavailable' : `${s.estimated ? '~' : ''}$${s.usd.toFixed(5)}`);
export const contributionTitle = (s: TeamStep, label: (model: string) => string) => `${s.id} · ${label(s.model)} · ${seconds(s.ms)} · ${cardCost(s)}`;
export const leadHeading = (s: TeamStep, label: (model: string) => string) => `${s.id} · ${label(s.model)} · ${cardCost(s)}`;

export function contributionsTitle(run: CustomRunDetails): string {
  const others = run.steps.length - (run.lead === undefined ? 0 : 1);
  return `Team contributions · ${others} agents${run.running.length ? ` · ${run.running.join(', ')} working` : ''}`;
}
