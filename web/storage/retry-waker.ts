// Runs a task about once a minute while it is allowed, backing off after failures.

export const TICK_MS = 1_000;
export const SUCCESS_INTERVAL_MS = 60_000;
export const MAX_BACKOFF_MS = 120_000;

/** 2, 4, 8, 16, 32, 64 seconds after the first failures, then 120 seconds. */
export function backoffMs(failures: number): number {
  return Math.min(MAX_BACKOFF_MS, 2_000 * 2 ** Math.min(failures, 6));
}

export interface RetryWaker {
  wake(): void;
  stop(): void;
}

export function createRetryWaker(task: () => Promise<unknown>, allowed: () => boolean): RetryWaker {
  let stopped = false;
  let running = false;
  let failures = 0;
  let nextAt = 0;

  async function attempt(): Promise<void> {
    if (stopped || running || Date.now() < nextAt || !allowed()) return;
    running = true;
    try {
      await task();
      failures = 0;
      nextAt = Date.now() + SUCCESS_INTERVAL_MS;
    } catch {
      nextAt = Date.now() + backoffMs(failures);
      failures += 1;
    } finally {
      running = false;
    }
  }

  const timer = setInterval(() => void attempt(), TICK_MS);
  return {
    wake() {
      nextAt = 0;
      void attempt();
    },
    stop() {
      stopped = true;
      clearInterval(timer);
    },
  };
}
