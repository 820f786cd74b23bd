// Test seam: with the browser-store key `lq-test:seams` set, end-to-end tests
// reach this document's workspace and synchronisation as `window.__lqTest`.

import type { DeviceWorkspace } from './device-workspace';

declare global {
  interface Window {
    __lqTest?: DeviceWorkspace;
  }
}

export function exposeTestSeam(device: DeviceWorkspace): void {
  try {
    if (localStorage.getItem('lq-test:seams') === '1') window.__lqTest = device;
  } catch {
    // no browser store, no seam
  }
}
