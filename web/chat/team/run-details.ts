// What the details disclosure under a Smart or Smart Value reply reads from
// its stored run record. The record may come from another device or an older
// build, so every field is read for what it is and a missing one stays unknown.

import { formatCount } from '../../common/format';
import { isPlainObject, type Message } from '../../storage/records';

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
