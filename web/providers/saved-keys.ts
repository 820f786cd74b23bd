// The saved key library: named keys per provider, their archived earlier
// values, manual budgets and the charges booked against them. Pure rules.

import { KEY_FIELDS, type ProviderKeyField, type SavedProviderKey } from '../models/key-fields';

export type { ArchivedKey, SavedProviderKey, UsageCharge } from '../models/key-fields';
export { PRIMARY_KEY_NAME, ensurePrimaryKey, savedKeyHolding } from '../storage/provider-keys';

export const KEY_NAME_MAX = 60;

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
  return KEY_FIELDS.some((f) => !blank(earlier[f]) && blank(later[f]));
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
