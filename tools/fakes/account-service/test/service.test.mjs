import assert from 'node:assert/strict';
import { mkdtemp, readdir, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { createClient } from '@supabase/supabase-js';
import { startService } from '../harness.mjs';

const folder = await mkdtemp(join(tmpdir(), 'account-service-'));
const [service, persistent] = await Promise.all([startService(), startService({ dataFolder: folder })]);
after(async () => {
  await Promise.all([service.stop(), persistent.stop()]);
  await rm(folder, { recursive: true, force: true });
});

const clientFor = (svc, session) => createClient(svc.url, svc.anonKey, {
  auth: { persistSession: false, autoRefreshToken: false },
  global: { headers: { Authorization: `Bearer ${session.access_token}` } },
});

describe('data folder', () => {
  test('accounts, rows, tokens and the public key survive a restart; the mailbox and keys stay private', async () => {
    const session = await persistent.createUser('durable@example.test', 'durable-pass');
    await clientFor(persistent, session).from('chats').insert({ user_id: session.user.id, id: 'kept', data: { n: 1 }, updated_at: 7 });
    await persistent.stop();

    const restarted = await startService({ dataFolder: folder, testHooks: false });
    try {
      assert.equal(restarted.anonKey, persistent.anonKey);
      const { data } = await clientFor(restarted, session).from('chats').select('id, data, updated_at');
      assert.deepEqual(data, [{ id: 'kept', data: { n: 1 }, updated_at: 7 }]);
      const client = createClient(restarted.url, restarted.anonKey, { auth: { persistSession: false } });
      assert.equal((await client.auth.signInWithPassword({ email: 'durable@example.test', password: 'durable-pass' })).error, null);
      const hooks = await fetch(`${restarted.url}/__test/mails`);
      assert.equal(hooks.status, 404, 'hooks are off without --test-hooks');
    } finally {
      await restarted.stop();
    }
    assert.equal((await stat(join(folder, 'keys.json'))).mode & 0o077, 0);
    const [mailFile] = await readdir(join(folder, 'mailbox'));
    assert.match(mailFile, /-signup\.txt$/);
    assert.equal((await stat(join(folder, 'mailbox', mailFile))).mode & 0o077, 0);
  });
});

describe('test hooks', () => {
  test('pause holds every request until resume', async () => {
    const session = await service.createUser('paused@example.test', 'pause-pass');
    const client = clientFor(service, session);
    await service.hooks.pause();
    let settled = false;
    const pending = client.from('chats').select('id').then((result) => {
      settled = true;
      return result;
    });
    while ((await service.hooks.held('/rest/v1/chats')) < 1) await delay(20);
    assert.equal(await service.hooks.held('/auth/'), 0);
    assert.equal(settled, false);
    assert.deepEqual(await service.hooks.resume(), { paused: false, released: 1 });
    assert.equal(await service.hooks.held(), 0);
    const { status, data } = await pending;
    assert.deepEqual([status, data], [200, []]);
  });

  test('fail-next fails only matching calls, as many as asked, with the chosen status', async () => {
    const session = await service.createUser('failing@example.test', 'fail-pass');
    const client = clientFor(service, session);
    await service.hooks.failNext({ count: 2, status: 503, path: '/rest/v1/deleted_chats', method: 'GET' });
    assert.equal((await client.from('chats').select('id')).status, 200, 'other tables pass');
    for (let i = 0; i < 2; i += 1) {
      const { status, error } = await client.from('deleted_chats').select('id');
      assert.deepEqual([status, error?.code], [503, 'PGRST000']);
    }
    assert.equal((await client.from('deleted_chats').select('id')).status, 200);

    await service.hooks.failNext({ status: 0, path: '/auth/v1/token' });
    await assert.rejects(fetch(`${service.url}/auth/v1/token?grant_type=password`, { method: 'POST', headers: { apikey: service.anonKey } }));
    assert.equal((await fetch(`${service.url}/auth/v1/token?grant_type=password`, { method: 'POST', headers: { apikey: service.anonKey } })).status, 400);

    const refused = await fetch(`${service.url}/__test/fail-next`, { method: 'POST', body: JSON.stringify({ status: 200 }) });
    assert.equal(refused.status, 400);
  });

  test('hooks refuse web pages', async () => {
    const res = await fetch(`${service.url}/__test/reset`, { method: 'POST', headers: { Origin: 'http://127.0.0.1:5173' } });
    assert.equal(res.status, 403);
  });

  test('reset forgets every account', async () => {
    await service.createUser('forgotten@example.test', 'forget-pass');
    await service.hooks.reset();
    const client = createClient(service.url, service.anonKey, { auth: { persistSession: false } });
    assert.equal((await client.auth.signInWithPassword({ email: 'forgotten@example.test', password: 'forget-pass' })).error.code, 'invalid_credentials');
    assert.deepEqual(await service.hooks.mails(), []);
  });
});

test('browser clients get CORS answers, errors included', async () => {
  const preflight = await fetch(`${service.url}/rest/v1/chats`, {
    method: 'OPTIONS',
    headers: { Origin: 'lq://app', 'Access-Control-Request-Method': 'PATCH', 'Access-Control-Request-Headers': 'authorization,apikey,prefer,range' },
  });
  assert.equal(preflight.status, 204);
  assert.equal(preflight.headers.get('access-control-allow-origin'), '*');
  assert.match(preflight.headers.get('access-control-allow-methods'), /PATCH/);
  assert.equal(preflight.headers.get('access-control-allow-headers'), 'authorization,apikey,prefer,range');

  const failed = await fetch(`${service.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { Origin: 'lq://app', apikey: service.anonKey, 'Content-Type': 'application/json', 'X-Supabase-Api-Version': '2024-01-01' },
    body: JSON.stringify({ email: 'nobody@example.test', password: 'x' }),
  });
  assert.equal(failed.headers.get('access-control-allow-origin'), '*');
  assert.match(failed.headers.get('access-control-expose-headers'), /X-Supabase-Api-Version/);
  assert.match(failed.headers.get('access-control-expose-headers'), /Content-Range/);
});
