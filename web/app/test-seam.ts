// Test seam: with the browser-store key `lq-test:seams` set, end-to-end tests
// reach this document's main-window store and synchronisation as `window.__lqTest`.

import type { OpenedFrame } from './open-frame';

export function exposeTestSeam(opened: OpenedFrame): void {
  try {
    if (localStorage.getItem('lq-test:seams') === '1') (window as { __lqTest?: unknown }).__lqTest = { workspace: opened.store, sync: opened.sync };
  } catch {
    // no browser store, no seam
  }
}
