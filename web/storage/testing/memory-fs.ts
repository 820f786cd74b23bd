// An in-memory stand-in for the shell's file facility, with its error texts and
// hooks to slow down or fail single operations. For tests only.

import type { DirEntry, FileSystem } from '../../platform/fs';

const parentOf = (p: string) => p.slice(0, p.lastIndexOf('/')) || '/';
const nameOf = (p: string) => p.slice(p.lastIndexOf('/') + 1);

export interface MemoryFs extends FileSystem {
  files: Map<string, string>;
  dirs: Set<string>;
  /** Milliseconds a write of this path takes (0 when none given). */
  writeDelay: (path: string) => number;
  /** A failure text for an operation on a path, or undefined to let it run. */
  fail: (op: 'read' | 'write' | 'rename' | 'remove' | 'readDir' | 'mkdir', path: string) => string | undefined;
  /** Every write in the order it completed. */
  written: string[];
}

export function memoryFs(initial: Record<string, string> = {}): MemoryFs {
  const files = new Map<string, string>();
  const dirs = new Set<string>(['/']);
  const addDirs = (dir: string) => {
    for (let d = dir; d && !dirs.has(d); d = parentOf(d)) dirs.add(d);
  };
  // Change times: a clock that moves on with every change, as a file system's would.
  const changed = new Map<string, number>();
  let clock = 1_700_000_000_000;
  const touch = (p: string) => changed.set(p, (clock += 1.5));
  for (const [p, text] of Object.entries(initial)) {
    files.set(p, text);
    touch(p);
    addDirs(parentOf(p));
  }
  const size = (text: string) => new TextEncoder().encode(text).length;
  const missing = (what: string, p: string) => new Error(`could not ${what} ${p}: No such file or directory`);

  const fs: MemoryFs = {
    files,
    dirs,
    writeDelay: () => 0,
    fail: () => undefined,
    written: [],
    async readTextFile(p) {
      const failure = fs.fail('read', p);
      if (failure) throw new Error(failure);
      const text = files.get(p);
      if (text === undefined) throw missing('read', p);
      return text;
    },
    async writeTextFile(p, contents) {
      const failure = fs.fail('write', p);
      if (failure) throw new Error(failure);
      const delay = fs.writeDelay(p);
      if (delay > 0) await new Promise((r) => setTimeout(r, delay));
      if (!dirs.has(parentOf(p))) throw missing('write', p);
      files.set(p, contents);
      touch(p);
      fs.written.push(p);
    },
    async readFileBase64(p) {
      return btoa(await fs.readTextFile(p));
    },
    async writeFileBase64(p, data) {
      await fs.writeTextFile(p, atob(data));
    },
    async readDir(p): Promise<DirEntry[]> {
      const failure = fs.fail('readDir', p);
      if (failure) throw new Error(failure);
      if (!dirs.has(p)) throw missing('read folder', p);
      const entries: DirEntry[] = [];
      for (const f of files.keys()) {
        if (parentOf(f) !== p) continue;
        entries.push({ name: nameOf(f), is_file: true, is_directory: false, is_symlink: false, size: size(files.get(f)!), modified_ms: changed.get(f) ?? clock });
      }
      for (const d of dirs) {
        if (d !== p && parentOf(d) === p) entries.push({ name: nameOf(d), is_file: false, is_directory: true, is_symlink: false });
      }
      return entries;
    },
    async mkdir(p) {
      const failure = fs.fail('mkdir', p);
      if (failure) throw new Error(failure);
      addDirs(p);
    },
    async remove(p) {
      const failure = fs.fail('remove', p);
      if (failure) throw new Error(failure);
      if (!files.delete(p)) throw missing('remove', p);
    },
    async rename(from, to) {
      const failure = fs.fail('rename', from);
      if (failure) throw new Error(failure);
      const text = files.get(from);
      if (text === undefined) throw missing('rename', from);
      files.delete(from);
      files.set(to, text);
      changed.set(to, changed.get(from) ?? clock);
    },
    async exists(p) {
      return files.has(p) || dirs.has(p);
    },
  };
  return fs;
}
