// The saved key library: named keys per provider, their archived earlier
// values, manual budgets and the charges booked against them. Pure rules.

import { PROVIDER_OF_KEY_FIELD, type ProviderKeyField } from './usable-model';

export interface ArchivedKey {
  id: string;
  key: string;
  savedAt: number;
}

export interface UsageCharge {
  usd: number;
  at: number;
}

export interface SavedProviderKey {
  id: string;
  provider: ProviderKeyField;
  name: string;
  key: string;
  createdAt?: number;
  archived?: ArchivedKey[];
  usageCharges?: Record<string, UsageCharge>;
  budget?: number;
  spent?: number;
  budgetStartedAt?: number;
}

export const PRIMARY_KEY_NAME = 'Primary key';
export const KEY_NAME_MAX = 60;

/** Adds a "Primary key" card for an active key that no saved key of that field holds. */
export function ensurePrimaryKey(saved: readonly SavedProviderKey[], field: ProviderKeyField, activeKey: string | undefined): SavedProviderKey[] {
  const key = (activeKey ?? '').trim();
  if (!key || saved.some((s) => s.provider === field && s.key === key)) return [...saved];
  return [...saved, { id: `existing-${field}`, provider: field, name: PRIMARY_KEY_NAME, key }];
}

/** A card takes a new key; its previous key moves into the archived subkeys. */
export function replaceSavedKey(card: SavedProviderKey, newKey: string, now: number, newId: () => string = () => crypto.randomUUID()): SavedProviderKey {
  const key = newKey.trim();
  if (!key || key === card.key) return card;
  const archived = (card.archived ?? []).filter((a) => a.key !== key);
  archived.push({ id: newId(), key: card.key, savedAt: card.createdAt ?? now });
  return { ...card, key, createdAt: now, archived };
}

/** True when some provider key set in the earlier record is blank in the later one. */
export function losesProviderKey(earlier: Partial<Record<ProviderKeyField, unknown>>, later: Partial<Record<ProviderKeyField, unknown>>): boolean {
  const blank = (v: unknown) => typeof v !== 'string' || v.trim() === '';
  // Read at call time: this module and usable-model.ts import each other through the key store.
  return (Object.keys(PROVIDER_OF_KEY_FIELD) as ProviderKeyField[]).some((f) => !blank(earlier[f]) && blank(later[f]));
}

const finiteNonNegative = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

/** What a manual budget has left after the charges booked since it was set. */
export function keyAllowanceRemaining(card: SavedProviderKey): number | undefined {
  const { budget, spent } = card;
  if (!finiteNonNegative(budget) || !finiteNonNegative(spent) || spent > budget) return undefined;
  const since = card.budgetStartedAt ?? 0;
  let charged = 0;
  for (const c of Object.values(card.usageCharges ?? {})) {
    if (c.at > since && finiteNonNegative(c.usd)) charged += c.usd;
  }
  return Math.max(0, budget - spent - charged);
}

export function hasManualBudget(card: SavedProviderKey | undefined): boolean {
  return card !== undefined && keyAllowanceRemaining(card) !== undefined;
}

/** Reads the two budget fields; a new baseline starts now. Returns the card or the reason it cannot be saved. */
export function applyManualBudget(card: SavedProviderKey, maxText: string, leftText: string, now: number): SavedProviderKey | string {
  const max = maxText.trim() === '' ? NaN : Number(maxText);
  const left = leftText.trim() === '' ? NaN : Number(leftText);
  if (!Number.isFinite(max) || !Number.isFinite(left)) return 'Enter both amounts.';
  if (left < 0) return 'Budget left cannot be below 0.';
  if (max < left) return 'Budget max must be at least the budget left.';
  return { ...card, budget: max, spent: max - left, budgetStartedAt: now };
}

/** The saved key of a field holding the active key (or holding it among its archived subkeys). */
export function savedKeyHolding(saved: readonly SavedProviderKey[], field: ProviderKeyField, activeKey: string): SavedProviderKey | undefined {
  const key = activeKey.trim();
  if (!key) return undefined;
  return saved.find((s) => s.provider === field && (s.key === key || (s.archived ?? []).some((a) => a.key === key)));
}
