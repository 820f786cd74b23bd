// The user's folders by name, and lexical path operations done by the shell.

import { invokeNative } from './bridge';

export type FolderName =
  | 'home'
  | 'appData'
  | 'appConfig'
  | 'appCache'
  | 'download'
  | 'document'
  | 'desktop'
  | 'picture'
  | 'audio'
  | 'video'
  | 'temp';

export const resolveDirectory = (directory: FolderName) =>
  invokeNative<string>('plugin:path|resolve_directory', { directory });
export const join = (...paths: string[]) => invokeNative<string>('plugin:path|join', { paths });
/** Joined and normalised; a relative result is taken from the home folder. */
export const resolve = (...paths: string[]) => invokeNative<string>('plugin:path|resolve', { paths });
export const normalize = (path: string) => invokeNative<string>('plugin:path|normalize', { path });
export const dirname = (path: string) => invokeNative<string>('plugin:path|dirname', { path });
export const basename = (path: string) => invokeNative<string>('plugin:path|basename', { path });
/** Without the dot; "" when there is none. */
export const extname = (path: string) => invokeNative<string>('plugin:path|extname', { path });
export const isAbsolute = (path: string) => invokeNative<boolean>('plugin:path|is_absolute', { path });
