// The clock of synchronisation. Version stamps (`nextVersion`) are a storage
// rule, shared with the commit step.

export { nextVersion } from '../storage/versions';

const SKEW_KEY = 'lq-test:clock-skew-ms';

/** Test seam: end-to-end tests set this browser-store key to run a device's clock ahead. */
function readSkew(): number {
  try {
    const value = Number(globalThis.localStorage?.getItem(SKEW_KEY) ?? '0');
    return Number.isFinite(value) ? value : 0;
  } catch {
    return 0;
  }
}

const skew = readSkew();

export const syncNow = (): number => Date.now() + skew;
