// The clock of synchronisation and of version stamps. A version never goes
// backwards, even when this device's clock is behind the one that wrote the
// previous version: the next stamp is max(now, previous + 1).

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

export const nextVersion = (previous: number | undefined, now: number = syncNow()): number => Math.max(now, (previous ?? 0) + 1);
