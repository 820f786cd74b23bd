// The native file facility seen from TypeScript. Paths are absolute; the shell
// refuses any outside the user's folders with an error naming the path. Every
// write replaces its file in one step.

import { invokeNative } from './bridge';

/** One entry of a folder listing (a result record: snake_case fields). */
export interface DirEntry {
  name: string;
  is_file: boolean;
  is_directory: boolean;
  is_symlink: boolean;
  /** For a file: its size in bytes and when it last changed (ms since 1970, with a fraction). */
  size?: number;
  modified_ms?: number;
}

export interface FileSystem {
  readTextFile(path: string): Promise<string>;
  writeTextFile(path: string, contents: string): Promise<void>;
  readFileBase64(path: string): Promise<string>;
  writeFileBase64(path: string, data: string): Promise<void>;
  readDir(path: string): Promise<DirEntry[]>;
  /** Creates the folder and its missing parents; an existing folder is fine. */
  mkdir(path: string): Promise<void>;
  /** Removes a file or an empty folder; a missing one is an error. */
  remove(path: string): Promise<void>;
  rename(oldPath: string, newPath: string): Promise<void>;
  exists(path: string): Promise<boolean>;
}

const call = <T>(command: string, args: Record<string, unknown>) => invokeNative<T>(`plugin:fs|${command}`, args);

export const nativeFs: FileSystem = {
  readTextFile: (path) => call<string>('read_text_file', { path }),
  writeTextFile: (path, contents) => call<void>('write_text_file', { path, contents }),
  readFileBase64: (path) => call<string>('read_file', { path }),
  writeFileBase64: (path, data) => call<void>('write_file', { path, data }),
  readDir: (path) => call<DirEntry[]>('read_dir', { path }),
  mkdir: (path) => call<void>('mkdir', { path }),
  remove: (path) => call<void>('remove', { path }),
  rename: (oldPath, newPath) => call<void>('rename', { oldPath, newPath }),
  exists: (path) => call<boolean>('exists', { path }),
};
