// The main window's side of the open hand-off: the native side asks, this
// window opens (or reuses) the Sidekick and then lets the native side put the
// main window back as it was.

import { useEffect, useRef } from 'react';
import { invokeNative, isNativeShell, listen } from '../platform/bridge';
import { SIDEKICK_OPEN } from './shelf';
import { openSidekick } from './sidekick-windows';

export function useSidekickBridge(showError: (text: string) => void) {
  const report = useRef(showError);
  report.current = showError;
  useEffect(() => {
    if (!isNativeShell()) return undefined;
    return listen(SIDEKICK_OPEN, () => {
      void openSidekick()
        .catch((e: unknown) =>
          report.current(`Quarn Capture could not be opened: ${e instanceof Error ? e.message : String(e)}`),
        )
        .finally(() => void invokeNative('sidekick_opened').catch(() => undefined));
    });
  }, []);
}
