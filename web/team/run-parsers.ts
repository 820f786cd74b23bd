// The JSON answers a team run relies on: a checker's verdict, an analyst's
// comparison and the Turbo size advice. Anything but the exact shape is
// refused, so a malformed answer never passes as a result.

import { isPlainObject } from '../storage/records';

/** Drops a leading code-fence line ("```" or "```json") and a trailing fence. */
export function stripFence(text: string): string {
  let t = text.trim();
  if (/^```(json)?[ \t]*(\n|$)/i.test(t)) t = t.replace(/^```(json)?[ \t]*\n?/i, '');
  if (t.endsWith('```')) t = t.slice(0, -3);
  return t.trim();
}

const isTextList = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === 'string');

export const INVALID_VERDICT = 'Checker returned an invalid verdict.';

export function parseReviewVerdict(text: string): { pass: boolean; failures: string[] } {
  let value: unknown;
  try {
    value = JSON.parse(stripFence(text));
  } catch {
    throw new Error(INVALID_VERDICT);
  }
  if (!isPlainObject(value) || typeof value.pass !== 'boolean' || !isTextList(value.failures) || (value.pass && value.failures.length > 0)) {
    throw new Error(INVALID_VERDICT);
  }
  return { pass: value.pass, failures: value.failures };
}

export interface SmartAnalysis {
  consensus: string[];
  contradictions: string[];
  coverageGaps: string[];
  uniqueInsights: string[];
  blindSpots: string[];
}

const ANALYSIS_KEYS = ['consensus', 'contradictions', 'coverageGaps', 'uniqueInsights', 'blindSpots'] as const;
export const MALFORMED_ANALYSIS = 'The comparison was incomplete or malformed. Panel answers are retained; no final answer was generated.';

export const ANALYSIS_NOT_JSON =
  'The comparing model answered in plain text instead of the structured comparison Smart needs. Panel answers are retained; no final answer was generated.';

/** Text that is not JSON fails as a plain-text answer; JSON of the wrong shape with the malformed note. */
export function parseSmartAnalysis(text: string): SmartAnalysis {
  let value: unknown;
  try {
    value = JSON.parse(stripFence(text));
  } catch {
    throw new Error(ANALYSIS_NOT_JSON);
  }
  if (!isPlainObject(value)) throw new Error(MALFORMED_ANALYSIS);
  const keys = Object.keys(value);
  if (keys.length !== ANALYSIS_KEYS.length || !ANALYSIS_KEYS.every((k) => keys.includes(k))) throw new Error(MALFORMED_ANALYSIS);
  for (const k of ANALYSIS_KEYS) {
    const list = value[k];
    if (!isTextList(list) || list.length > 20 || list.some((x) => !x.trim())) throw new Error(MALFORMED_ANALYSIS);
  }
  return value as unknown as SmartAnalysis;
}

export type AdviceWarning = 'short' | 'dependent' | 'unclear';
export interface TurboAdvice {
  workers: 3 | 6;
  reason: string;
  warning?: AdviceWarning;
}

const WARNINGS: readonly AdviceWarning[] = ['short', 'dependent', 'unclear'];

/** The advice, or nothing for any other answer. */
export function parseTurboAdvice(text: string): TurboAdvice | undefined {
  let value: unknown;
  try {
    value = JSON.parse(stripFence(text));
  } catch {
    return undefined;
  }
  if (!isPlainObject(value) || Object.keys(value).some((k) => !['workers', 'reason', 'warning'].includes(k))) return undefined;
  const { workers, reason, warning } = value;
  if (workers !== 3 && workers !== 6) return undefined;
  if (typeof reason !== 'string' || !reason.trim() || reason.trim().split(/\s+/).length > 12) return undefined;
  if (warning !== undefined && warning !== null && !WARNINGS.includes(warning as AdviceWarning)) return undefined;
  return { workers, reason: reason.trim(), ...(warning ? { warning: warning as AdviceWarning } : {}) };
}
