// Version stamps never go backwards, even when this device's clock is behind
// the one that wrote the previous version: the next stamp is max(now, previous + 1).

export const nextVersion = (previous: number | undefined, now: number): number => Math.max(now, (previous ?? 0) + 1);
