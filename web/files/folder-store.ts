// A store bound to one chat's folder: every relative path meets the path rules
// before it reaches the file facility.

import type { FileSystem } from '../platform/fs';
import { joinFolderPath } from './paths';

/** One entry of a folder as the shell lists it. */
export interface RawEntry {
  name: string;
  dir: boolean;
  size: number;
}

export interface FolderEntry {
  path: string;
  name: string;
  dir: boolean;
  size: number;
}

export interface FolderFiles {
  fs: Pick<FileSystem, 'readTextFile' | 'writeTextFile' | 'mkdir' | 'remove' | 'rename' | 'exists'>;
  readFolder(path: string): Promise<RawEntry[]>;
}

export const MAX_LIST_DEPTH = 10;
const HIDDEN = new Set(['desktop.ini', 'Thumbs.db']);

const shown = (e: RawEntry) => !e.name.startsWith('.') && !HIDDEN.has(e.name);
const inOrder = (a: RawEntry, b: RawEntry) => (a.dir === b.dir ? a.name.localeCompare(b.name) : a.dir ? -1 : 1);
const parentOf = (relative: string) => relative.split('/').slice(0, -1).join('/');

export function createFolderStore(root: string, files: FolderFiles) {
  const at = (relative?: string) => joinFolderPath(root, relative);

  /** Depth first, folders before files; a folder below level 10 is listed, not read, and an unreadable one is skipped. */
  async function list(): Promise<FolderEntry[]> {
    if (!(await files.fs.exists(at()))) return [];
    const out: FolderEntry[] = [];
    const walk = async (absolute: string, relative: string, level: number) => {
      let entries: RawEntry[];
      try {
        entries = await files.readFolder(absolute);
      } catch {
        return;
      }
      for (const e of entries.filter(shown).sort(inOrder)) {
        const path = relative ? `${relative}/${e.name}` : e.name;
        out.push({ path, name: e.name, dir: e.dir, size: e.dir ? 0 : e.size });
        if (e.dir && level < MAX_LIST_DEPTH) await walk(`${absolute}/${e.name}`, path, level + 1);
      }
    };
    await walk(at(), '', 0);
    return out;
  }

  async function mkdirp(relative = ''): Promise<void> {
    const path = relative ? at(relative) : at();
    if (!(await files.fs.exists(path))) await files.fs.mkdir(path);
  }

  /** The missing parent folders of a path inside the root. */
  async function mkdirpParent(absolute: string): Promise<void> {
    const parent = parentOf(absolute.slice(at().length + 1));
    if (parent) await mkdirp(parent);
  }

  async function remove(relative: string): Promise<void> {
    const path = at(relative);
    // A folder goes with its contents.
    const inside = await files.readFolder(path).catch(() => undefined);
    for (const e of inside ?? []) await remove(`${relative}/${e.name}`);
    await files.fs.remove(path);
  }

  return {
    root,
    list,
    exists: async (relative?: string) => files.fs.exists(at(relative)),
    read: async (relative: string) => files.fs.readTextFile(at(relative)),
    async write(relative: string, text: string) {
      const path = at(relative);
      await mkdirpParent(path);
      await files.fs.writeTextFile(path, text);
    },
    async move(from: string, to: string) {
      const source = at(from);
      const target = at(to);
      await mkdirpParent(target);
      await files.fs.rename(source, target);
    },
    remove,
    mkdirp,
  };
}

export type FolderStore = ReturnType<typeof createFolderStore>;
