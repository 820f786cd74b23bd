// The updater facility as the interface reaches it (native shell only). The
// release is checked again natively at install time and installed only after
// its signature verified.

import { invokeNative } from '../platform/bridge';

export interface Update {
  version: string;
}

/** The newer release on the update host, or null. */
export const checkForUpdate = () => invokeNative<Update | null>('plugin:updater|check');

/**
 * Downloads, verifies and installs the release the last check found. The
 * answer "restarting" means the program is about to end and start the new
 * executable by itself.
 */
export const downloadAndInstall = (update: Update) =>
  invokeNative<string | null>('plugin:updater|download_and_install', { version: update.version });
