// Ending and restarting the program.

import { invokeNative } from './bridge';

export const exitApp = (code = 0) => invokeNative<void>('plugin:process|exit', { code });

/** Ends the program and starts it again. */
export const relaunch = () => invokeNative<void>('plugin:process|restart');
