import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { after, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import { startService } from '../harness.mjs';

const service = await startService({ args: ['--support-email', 'help@lumaro.test'] });
after(() => service.stop());

const anonymousClient = () => createClient(service.url, service.anonKey, { auth: { persistSession: false, autoRefreshToken: false } });

const handoff = () => {
  const token = randomBytes(32).toString('hex');
  return { token, hash: createHash('sha256').update(token).digest('hex') };
};

test('signup-status is ready only once the address is confirmed, and only for the token of that sign-up', async () => {
  const client = anonymousClient();
  const { token, hash } = handoff();
  const { data } = await client.auth.signUp({ email: 'waiting@example.test', password: 'wait-pass', options: { data: { signup_handoff_hash: hash } } });
  const status = async (body) => (await client.functions.invoke('signup-status', { body })).data;

  assert.deepEqual(await status({ userId: data.user.id, token }), { ready: false });
  await service.hooks.confirm('waiting@example.test');
  assert.deepEqual(await status({ userId: data.user.id, token }), { ready: true });
  assert.deepEqual(await status({ userId: data.user.id, token: handoff().token }), { ready: false });
  assert.deepEqual(await status({ userId: '00000000-0000-4000-8000-000000000000', token }), { ready: false });

  const bad = await client.functions.invoke('signup-status', { body: { userId: 'not-a-uuid', token } });
  assert.equal(bad.error.context.status, 400);
});

test('signup-support delivers the message to the support address', async () => {
  const client = anonymousClient();
  const message = { email: 'stuck@example.test', issue: 'Email not arriving', message: '  Nothing came.  ', platform: 'Desktop' };
  const { data, error } = await client.functions.invoke('signup-support', { body: message });
  assert.deepEqual([data, error], [{ sent: true }, null]);
  const [mail] = await service.hooks.mails({ to: 'help@lumaro.test', kind: 'support' });
  assert.equal(mail.replyTo, 'stuck@example.test');
  assert.equal(mail.subject, 'Support request: Email not arriving');
  assert.match(mail.text, /Platform: Desktop\n[^]*\n\nNothing came\.$/);

  for (const change of [{ message: '   ' }, { message: 'x'.repeat(3001) }, { platform: 'Phone' }, { email: 'nobody' }]) {
    const refused = await client.functions.invoke('signup-support', { body: { ...message, ...change } });
    assert.equal(refused.error?.context.status, 400, JSON.stringify(change));
  }
  assert.equal((await service.hooks.mails({ kind: 'support' })).length, 1);
});

test('signup-support puts no line of the body into the headers and stops a flood from one caller', async () => {
  const client = anonymousClient();
  const message = { email: 'flood@example.test', issue: 'Email not arriving', message: 'Again.', platform: 'Browser' };
  for (const change of [
    { issue: 'Email not arriving\r\nBcc: victim@example.test\r\nX-Injected: yes' },
    { email: 'flood@example.test\r\nX-Injected: yes' },
    { email: 'flood@example.test,victim@example.test' },
  ]) {
    const refused = await client.functions.invoke('signup-support', { body: { ...message, ...change } });
    assert.equal(refused.error?.context.status, 400, JSON.stringify(change));
  }
  const delivered = (await service.hooks.mails({ kind: 'support' })).length;
  assert.ok(!(await service.hooks.mails({ kind: 'support' })).some((m) => /[\r\n]/.test(m.subject + m.replyTo)));

  // A client naming another origin is still the same caller.
  const statuses = [];
  for (let i = 0; i < 50; i++) {
    const { error } = await client.functions.invoke('signup-support', {
      body: { ...message, email: `flood${i}@example.test` }, headers: { 'X-Forwarded-For': `198.51.100.${i}` },
    });
    statuses.push(error ? error.context.status : 200);
  }
  const sent = statuses.filter((s) => s === 200).length;
  assert.equal(delivered + sent, 10, statuses.join(' '));
  assert.deepEqual(statuses.slice(sent), Array(50 - sent).fill(429));
  assert.equal((await service.hooks.mails({ kind: 'support' })).length, 10);
});

test('functions need a JWT of this service', async () => {
  const res = await fetch(`${service.url}/functions/v1/signup-status`, {
    method: 'POST', headers: { apikey: service.anonKey, 'Content-Type': 'application/json' }, body: '{}',
  });
  assert.deepEqual([res.status, await res.json()], [401, { error: 'Missing authorization header' }]);
  // One value only: a browser refuses an answer that allows "*, *".
  assert.equal(res.headers.get('access-control-allow-origin'), '*');
});

test('delete-account removes the caller\'s account and every row, and nobody else\'s', async () => {
  const [doomed, keeper] = await Promise.all([
    service.createUser('doomed@example.test', 'doomed-pass'),
    service.createUser('keeper@example.test', 'keeper-pass'),
  ]);
  const clientFor = (session) => createClient(service.url, service.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    global: { headers: { Authorization: `Bearer ${session.access_token}` } },
  });
  for (const session of [doomed, keeper]) {
    const client = clientFor(session);
    await client.from('chats').insert({ user_id: session.user.id, id: 'c1', data: {}, updated_at: 1 });
    await client.from('user_settings').insert({ user_id: session.user.id, data: {}, updated_at: 1 });
  }

  const anonymous = await anonymousClient().functions.invoke('account-actions', { body: { action: 'delete-account' } });
  assert.equal(anonymous.error.context.status, 401);
  const unknown = await clientFor(doomed).functions.invoke('account-actions', { body: { action: 'format-disk' } });
  assert.equal(unknown.error.context.status, 400);

  const { data, error } = await clientFor(doomed).functions.invoke('account-actions', { body: { action: 'delete-account' } });
  assert.deepEqual([data, error], [{ deleted: true }, null]);

  const signIn = await anonymousClient().auth.signInWithPassword({ email: 'doomed@example.test', password: 'doomed-pass' });
  assert.equal(signIn.error.code, 'invalid_credentials');
  // The old token still passes the REST API until it expires, but its rows are gone.
  assert.deepEqual((await clientFor(doomed).from('chats').select('id')).data, []);
  assert.deepEqual((await clientFor(doomed).from('user_settings').select('user_id')).data, []);
  const again = await clientFor(doomed).functions.invoke('account-actions', { body: { action: 'delete-account' } });
  assert.equal(again.error.context.status, 401);
  assert.equal((await clientFor(keeper).from('chats').select('id')).data.length, 1);
  assert.equal((await clientFor(keeper).from('user_settings').select('user_id')).data.length, 1);
});

test('the key vault: the first claim wins whichever way the user data is written, and no iteration count past a bound', async () => {
  const vault = (kid, iter = 310_000) => ({ v: 1, kid, salt: `salt-${kid}`, iter, iv: `iv-${kid}`, wrapped: `wrapped-${kid}` });
  const session = await service.createUser('vault@example.test', 'vault-pass');
  const client = createClient(service.url, service.anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
  await client.auth.setSession(session);
  const claim = (v) => client.functions.invoke('account-actions', { body: { action: 'claim-key-vault', vault: v } });
  const held = async () => (await client.auth.getUser()).data.user.user_metadata.key_vault;

  // A planted record is no vault, through the user data or the claim.
  for (const planted of [vault('slow', 2 ** 31 - 1), vault('fraction', 1.5), { ...vault('bad'), v: 2 }, { ...vault('bad'), kid: '' }, 'text']) {
    await client.auth.updateUser({ data: { key_vault: planted } });
    assert.equal(await held(), undefined, JSON.stringify(planted));
    assert.equal((await claim(planted)).error?.context.status, 400, JSON.stringify(planted));
  }
  assert.deepEqual((await claim(vault('first'))).data, { vault: vault('first') });
  assert.deepEqual((await claim(vault('second'))).data, { vault: vault('first') });
  for (const replacement of [vault('second'), null, { ...vault('first'), iter: 2 ** 31 - 1 }]) {
    const { data } = await client.auth.updateUser({ data: { key_vault: replacement, theme: 'kept' } });
    assert.deepEqual(data.user.user_metadata.key_vault, vault('first'), JSON.stringify(replacement));
    assert.equal(data.user.user_metadata.theme, 'kept');
  }
  // A password change wraps the same vault key anew: that goes through.
  const rewrapped = { ...vault('first'), salt: 'new-salt', iv: 'new-iv', wrapped: 'new-wrapped' };
  await client.auth.updateUser({ data: { key_vault: rewrapped } });
  assert.deepEqual(await held(), rewrapped);

  // Nor does a sign-up plant one.
  const { data: signUp } = await anonymousClient().auth.signUp({
    email: 'planted@example.test', password: 'planted-pass', options: { data: { key_vault: vault('slow', 2 ** 31 - 1), name: 'P' } },
  });
  assert.deepEqual([signUp.user.user_metadata.name, signUp.user.user_metadata.key_vault], ['P', undefined]);
});
