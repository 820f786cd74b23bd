// The edits of the Settings dialog's key library, as pure steps: each returns
// the new saved keys, the active key to set (if it changes) and a deleted id.

import { applyManualBudget, ensurePrimaryKey, replaceSavedKey, type SavedProviderKey } from '../providers/saved-keys';
import type { ProviderKeyField } from '../models/usable-model';

export interface LibraryChange {
  tokens: SavedProviderKey[];
  active?: string;
  deletedId?: string;
}

/** The cards of one provider: the saved keys plus a "Primary key" card for an active key no card holds. */
export function libraryCards(tokens: readonly SavedProviderKey[], field: ProviderKeyField, active: string): SavedProviderKey[] {
  return ensurePrimaryKey(tokens, field, active).filter((t) => t.provider === field);
}

export function nameTaken(cards: readonly SavedProviderKey[], name: string, exceptId?: string): boolean {
  const n = name.trim().toLowerCase();
  return cards.some((c) => c.id !== exceptId && c.name.trim().toLowerCase() === n);
}

const replaceCard = (all: readonly SavedProviderKey[], card: SavedProviderKey) => {
  const i = all.findIndex((t) => t.id === card.id);
  return i < 0 ? [...all, card] : all.map((t) => (t.id === card.id ? card : t));
};

/** The whole library with the primary card made real, so edits of it are kept. */
function withCards(tokens: readonly SavedProviderKey[], field: ProviderKeyField, active: string): SavedProviderKey[] {
  return ensurePrimaryKey(tokens, field, active);
}

export function addKey(tokens: readonly SavedProviderKey[], field: ProviderKeyField, active: string, name: string, key: string, now: number, id: string): LibraryChange {
  const card: SavedProviderKey = { id, provider: field, name: name.trim(), key: key.trim(), createdAt: now };
  return { tokens: [...withCards(tokens, field, active), card], ...(active.trim() ? {} : { active: card.key }) };
}

export function renameKey(tokens: readonly SavedProviderKey[], field: ProviderKeyField, active: string, card: SavedProviderKey, name: string): LibraryChange {
  return { tokens: replaceCard(withCards(tokens, field, active), { ...card, name: name.trim() }) };
}

export function replaceKey(tokens: readonly SavedProviderKey[], field: ProviderKeyField, active: string, card: SavedProviderKey, key: string, now: number, newId?: () => string): LibraryChange {
  const next = replaceSavedKey(card, key, now, newId);
  const wasActive = card.key === active.trim();
  return { tokens: replaceCard(withCards(tokens, field, active), next), ...(wasActive || !active.trim() ? { active: next.key } : {}) };
}

export function setBudget(tokens: readonly SavedProviderKey[], field: ProviderKeyField, active: string, card: SavedProviderKey, max: string, left: string, now: number): LibraryChange | string {
  const next = applyManualBudget(card, max, left, now);
  return typeof next === 'string' ? next : { tokens: replaceCard(withCards(tokens, field, active), next) };
}

export function restoreArchived(tokens: readonly SavedProviderKey[], field: ProviderKeyField, active: string, card: SavedProviderKey, archivedId: string, now: number, newId?: () => string): LibraryChange {
  const old = card.archived?.find((a) => a.id === archivedId);
  if (!old) return { tokens: [...tokens] };
  return replaceKey(tokens, field, active, card, old.key, now, newId);
}

export function deleteArchived(tokens: readonly SavedProviderKey[], field: ProviderKeyField, active: string, card: SavedProviderKey, archivedId: string): LibraryChange {
  const next = { ...card, archived: (card.archived ?? []).filter((a) => a.id !== archivedId) };
  return { tokens: replaceCard(withCards(tokens, field, active), next), deletedId: archivedId };
}

export function deleteCard(tokens: readonly SavedProviderKey[], field: ProviderKeyField, active: string, card: SavedProviderKey): LibraryChange {
  const rest = withCards(tokens, field, active).filter((t) => t.id !== card.id);
  return { tokens: rest, deletedId: card.id, ...(card.key === active.trim() ? { active: '' } : {}) };
}

/** Where the delete confirmation sits: above the card's menu, kept inside the window. */
export function confirmPlacement(menu: { left: number; width: number; top: number }, windowWidth: number): { left: number; top: number } {
  const centre = menu.left + menu.width / 2;
  return {
    left: Math.max(16, Math.min(windowWidth - 336, centre - 160)),
    top: Math.max(16, menu.top - 112),
  };
}
