// The window's character list: read once, then every change written
// (a failed write is ignored: the list in memory stays the truth).

import { loadCharacters, saveCharacters } from '../../storage';
import type { Character } from './crafter-rules';

export interface CharacterBook {
  list: Character[];
  loaded: boolean;
  set(list: Character[]): void;
  subscribe(l: () => void): () => void;
}

const isCharacter = (c: unknown): c is Character => {
  const r = c as Partial<Character> | null;
  return !!r && typeof r.id === 'string' && typeof r.name === 'string' && Array.isArray(r.refs);
};

export function createCharacterBook(store: { load(): Promise<unknown[]>; save(list: Character[]): Promise<void> } = { load: loadCharacters, save: saveCharacters }): CharacterBook {
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((l) => l());
  const book: CharacterBook = {
    list: [],
    loaded: false,
    /** Changes wait for the load, so a stored list is never overwritten unread. */
    set(list) {
      if (!book.loaded) return;
      book.list = list;
      changed();
      void store.save(list).catch(() => undefined);
    },
    subscribe(l) {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
  };
  void store.load().then((stored) => {
    book.list = stored.filter(isCharacter);
    book.loaded = true;
    changed();
  }, () => {
    book.loaded = true;
    changed();
  });
  return book;
}

let shared: CharacterBook | undefined;
/** This window's book, read on first use. */
export const characterBook = () => (shared ??= createCharacterBook());
