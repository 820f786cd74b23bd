import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadCharacters, saveCharacters } from '../../storage';
import { createCharacterBook } from './characters';

// The test document, like a browser without IndexedDB, has no `indexedDB` global.
describe('the character book without IndexedDB', () => {
  afterEach(() => vi.restoreAllMocks());

  it('loads as an empty list, keeps changes in memory, and the storage calls answer with promises', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect('indexedDB' in globalThis).toBe(false);
    await expect(loadCharacters()).resolves.toEqual([]);
    expect(String(warn.mock.calls.at(-1)?.[1])).toMatch(/no IndexedDB/);
    await expect(saveCharacters([])).rejects.toThrow(/no IndexedDB/);

    const book = createCharacterBook();
    await vi.waitFor(() => expect(book.loaded).toBe(true));
    expect(book.list).toEqual([]);
    const ann = { id: 'ann', name: 'Ann', profile: '', refs: [], gen: 0, at: 1 };
    book.set([ann]);
    expect(book.list).toEqual([ann]);
  });
});
