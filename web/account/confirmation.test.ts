import { createClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { startAccountService, type AccountService } from '../sync/testing/account-service';
import { signupReady } from './auth-actions';
import { createHandoff, startConfirmationPoller } from './confirmation';

let service: AccountService;
beforeAll(async () => {
  service = await startAccountService([]);
}, 120_000);
afterAll(() => service?.stop());

const settle = async (done: () => boolean) => {
  while (!done()) await new Promise((r) => setImmediate(r));
};

it('polls the sign-up status 5 s after opening, backs off 5, 10, 20, 30, 30 s on failures, returns to 5 s and runs the check once confirmed', async () => {
  const client = createClient(service.url, service.anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
  const email = `wait-${Date.now()}@example.test`;
  const handoff = await createHandoff();
  const { data } = await client.auth.signUp({ email, password: 'password1', options: { data: { signup_handoff_hash: handoff.hash } } });
  expect(data.session).toBeNull();
  await service.failNext({ path: '/functions/v1/signup-status', count: 5 });

  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  try {
    const start = Date.now();
    const polls: number[] = [];
    let settled = 0;
    let readyAt = -1;
    const stop = startConfirmationPoller({
      poll: async () => {
        polls.push(Date.now() - start);
        try {
          return await signupReady(client, data.user!.id, handoff.token);
        } finally {
          settled++;
        }
      },
      ready: () => {
        readyAt = Date.now() - start;
        return true;
      },
    });
    for (const wait of [5_000, 10_000, 20_000, 30_000, 30_000, 30_000, 5_000]) {
      const before = settled;
      await vi.advanceTimersByTimeAsync(wait);
      await settle(() => settled > before);
    }
    expect(polls).toEqual([5_000, 15_000, 35_000, 65_000, 95_000, 125_000, 130_000]);
    expect(readyAt).toBe(-1);

    await service.hook('POST', '/confirm', { email });
    await vi.advanceTimersByTimeAsync(5_000);
    await settle(() => readyAt >= 0);
    expect(readyAt).toBe(135_000);
    stop();
  } finally {
    vi.useRealTimers();
  }
}, 120_000);
