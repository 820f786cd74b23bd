// How the Control Center's number fields read what is typed. Blank, text and
// 0 are unreadable and take the field's fallback; then the field's bounds apply.

import type { Settings } from '../storage/settings';

export type NumberField =
  | 'keepLastAi'
  | 'keepLastUser'
  | 'contextWarnPct'
  | 'keepWarmHours'
  | 'keepWarmTier1Min'
  | 'keepWarmTier2Min'
  | 'keepWarmTier3Min';

interface Rule {
  min: number;
  max?: number;
  fallback: number;
  whole?: true;
}

const RULES: Record<NumberField, Rule> = {
  keepLastAi: { min: 0, fallback: 0 },
  keepLastUser: { min: 0, fallback: 0 },
  contextWarnPct: { min: 10, max: 95, fallback: 50, whole: true },
  keepWarmHours: { min: 0.25, fallback: 1 },
  keepWarmTier1Min: { min: 1, fallback: 15 },
  keepWarmTier2Min: { min: 1, fallback: 10 },
  keepWarmTier3Min: { min: 1, fallback: 5 },
};

/** The value a typed text stores in the field. */
export function storedNumber(field: NumberField, typed: string): number {
  const rule = RULES[field];
  const read = typed.trim() === '' ? NaN : Number(typed);
  let n = Number.isFinite(read) && read !== 0 ? read : rule.fallback;
  if (rule.whole) n = Math.round(n);
  n = Math.max(rule.min, n);
  return rule.max === undefined ? n : Math.min(rule.max, n);
}

export type NumberSettings = Pick<Settings, NumberField>;
