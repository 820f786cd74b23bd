// Handing addresses and files to the system.

import { invokeNative } from './bridge';

/** http, https, mailto and tel addresses, in the system's program for them. */
export const openUrl = (url: string) => invokeNative<void>('plugin:opener|open_url', { url });

/** A file or folder inside the user's folders, in its default program; programs themselves are never run. */
export const openPath = (path: string) => invokeNative<void>('plugin:opener|open_path', { path });

/** Shows the file selected in the file manager. */
export const revealInFolder = (path: string) => invokeNative<void>('plugin:opener|reveal_item_in_dir', { path });
