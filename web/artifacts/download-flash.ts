// "✓ saved to Downloads" for 2.2 seconds after any download from the panel;
// a second download restarts the time.

import type { FrameStore } from '../store/frame-store';

export const DOWNLOAD_FLASH_MS = 2_200;

const timers = new WeakMap<FrameStore, ReturnType<typeof setTimeout>>();

export function flashDownloaded(store: FrameStore): void {
  clearTimeout(timers.get(store));
  store.patchArtifactPanel({ downloadFlash: true });
  timers.set(
    store,
    setTimeout(() => store.patchArtifactPanel({ downloadFlash: false }), DOWNLOAD_FLASH_MS),
  );
}
