// Lenient readers for provider JSON, whose fields may be missing or mistyped.

export type Json = Record<string, unknown>;

export const asObject = (v: unknown): Json | undefined =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Json) : undefined;

export const asText = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

export const asNumber = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** A number given as a number or as text; nothing for empty text or anything not finite. */
export function asLenientNumber(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

/** Dollars per token (number or text) as dollars per million tokens; nothing when not a finite number. */
export function perMillion(perToken: unknown): number | undefined {
  const n = asLenientNumber(perToken);
  return n === undefined ? undefined : n * 1_000_000;
}

/** A copy without the fields whose value is undefined, so "absent" keeps meaning "unknown". */
export function withoutUndefined<T extends object>(record: T): T {
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined)) as T;
}

/** The label of one `reasoning_details` entry: its type ("?" when missing) and its format in parentheses. */
export function reasoningKindLabel(detail: unknown): string | undefined {
  const o = asObject(detail);
  if (!o) return undefined;
  const format = asText(o.format);
  return (asText(o.type) ?? '?') + (format ? ` (${format})` : '');
}

/** Adds the labels of a `reasoning_details` list to `kinds`, in order of first appearance. */
export function collectReasoningKinds(details: unknown, kinds: string[]): void {
  if (!Array.isArray(details)) return;
  for (const d of details) {
    const label = reasoningKindLabel(d);
    if (label !== undefined && !kinds.includes(label)) kinds.push(label);
  }
}
