// Test fixture: a folder tree in memory, as the file facility and the shell's folder listing see it.

import type { FolderFiles, RawEntry } from './folder-store';

/** An in-memory folder tree: paths map to file texts, folders are the prefixes. */
export function memoryFiles(files: Record<string, string>, unreadable = new Set<string>()): FolderFiles & { files: Record<string, string> } {
  const folders = () => new Set(Object.keys(files).flatMap((p) => p.split('/').slice(1, -1).map((_, i, a) => `/${a.slice(0, i + 1).join('/')}`)));
  return {
    files,
    fs: {
      readTextFile: async (p) => (p in files ? files[p] : Promise.reject(new Error(`not found: ${p}`))),
      writeTextFile: async (p, t) => void (files[p] = t),
      mkdir: async () => undefined,
      remove: async (p) => void delete files[p],
      rename: async (a, b) => {
        files[b] = files[a];
        delete files[a];
      },
      exists: async (p) => p in files || folders().has(p),
    },
    async readFolder(path) {
      if (unreadable.has(path) || !folders().has(path)) throw new Error(`cannot read ${path}`);
      const names = new Map<string, RawEntry>();
      for (const p of Object.keys(files).filter((f) => f.startsWith(`${path}/`))) {
        const [name, ...rest] = p.slice(path.length + 1).split('/');
        names.set(name, { name, dir: rest.length > 0, size: rest.length ? 0 : files[p].length });
      }
      return [...names.values()];
    },
  };
}
