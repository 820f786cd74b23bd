// Test support: lets 120 s of stream silence pass, as a stalled provider leaves
// it. Once the requests have reached the fake and the text before the silence
// has had time to arrive, the faked timers (the stream's stall timer among
// them) are run on until the work settles.
import { vi } from 'vitest';
import { setTimeout as realDelay } from 'node:timers/promises';
import { until, type RunningFake } from '../providers/test-fakes';

export async function afterStall<T>(fake: RunningFake, running: Promise<T>, requests = 1): Promise<T> {
  let settled = false;
  void running.finally(() => (settled = true));
  await until(async () => (await fake.log('/api/v1/chat/completions')).length === requests, 'the requests');
  await realDelay(300);
  for (let i = 0; i < 50 && !settled; i += 1) {
    await vi.advanceTimersByTimeAsync(120_000);
    await realDelay(20);
  }
  return running;
}
