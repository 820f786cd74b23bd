import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import { startService } from '../harness.mjs';

const [confirming, instant] = await Promise.all([
  startService({ args: ['--refresh-reuse-interval', '0'] }),
  startService({ args: ['--auto-confirm', '--reauth-after', '0', '--mail-interval', '0'] }),
]);
after(() => Promise.all([confirming.stop(), instant.stop()]));

const clientOf = (service) =>
  createClient(service.url, service.anonKey, { auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false } });

async function rawRefresh(service, refreshToken) {
  const res = await fetch(`${service.url}/auth/v1/token?grant_type=refresh_token`, {
    method: 'POST',
    headers: { apikey: service.anonKey, 'Content-Type': 'application/json', 'X-Supabase-Api-Version': '2024-01-01' },
    body: JSON.stringify({ refresh_token: refreshToken }),
  });
  return { status: res.status, body: await res.json() };
}

// Follows a mailed link the way a browser does → the fragment of the redirect.
async function openLink(link) {
  const res = await fetch(link, { redirect: 'manual' });
  assert.equal(res.status, 303);
  const location = new URL(res.headers.get('location'));
  return { location, fragment: new URLSearchParams(location.hash.slice(1)) };
}

describe('with e-mail confirmation', () => {
  const service = confirming;

  test('sign-up with metadata, confirmation through the hook, then password sign-in', async () => {
    const client = clientOf(service);
    const { data, error } = await client.auth.signUp({
      email: ' New.User@Example.test ', password: 'first-pass', options: { data: { signup_handoff_hash: 'f'.repeat(64) } },
    });
    assert.equal(error, null);
    assert.equal(data.session, null);
    assert.equal(data.user.email, 'new.user@example.test');
    assert.equal(data.user.user_metadata.signup_handoff_hash, 'f'.repeat(64));
    assert.equal(data.user.email_confirmed_at, undefined);
    const [mail] = await service.hooks.mails({ to: 'new.user@example.test', kind: 'signup' });
    assert.match(mail.link, /\/auth\/v1\/verify\?token=.+&type=signup/);

    const early = await client.auth.signInWithPassword({ email: 'new.user@example.test', password: 'first-pass' });
    assert.equal(early.error.code, 'email_not_confirmed');
    assert.equal(early.error.message, 'Email not confirmed');

    await service.hooks.confirm('new.user@example.test');
    const signedIn = await client.auth.signInWithPassword({ email: 'NEW.user@example.test', password: 'first-pass' });
    assert.equal(signedIn.error, null);
    assert.equal(signedIn.data.user.id, data.user.id);
    assert.ok(signedIn.data.user.email_confirmed_at);
    const { data: read } = await client.auth.getUser();
    assert.equal(read.user.email, 'new.user@example.test');
  });

  test('a wrong password and an unknown address answer the same text', async () => {
    await service.createUser('known@example.test', 'right-pass');
    const client = clientOf(service);
    for (const [email, password] of [['known@example.test', 'wrong-pass'], ['nobody@example.test', 'right-pass']]) {
      const { error } = await client.auth.signInWithPassword({ email, password });
      assert.equal(error.code, 'invalid_credentials');
      assert.equal(error.message, 'Invalid login credentials');
      assert.equal(error.status, 400);
    }
  });

  test('refresh rotates the token; the last parent gets the same successor; an older one is already used', async () => {
    const first = await service.createUser('rotate@example.test', 'rotate-pass');
    const second = await rawRefresh(service, first.refresh_token);
    assert.equal(second.status, 200);
    assert.notEqual(second.body.refresh_token, first.refresh_token);
    assert.equal(second.body.user.email, 'rotate@example.test');

    const retried = await rawRefresh(service, first.refresh_token);
    assert.equal(retried.body.refresh_token, second.body.refresh_token, 'a lost answer is repeated, not rotated again');

    const third = await rawRefresh(service, second.body.refresh_token);
    assert.equal(third.status, 200);
    const reused = await rawRefresh(service, first.refresh_token);
    assert.deepEqual(reused, { status: 400, body: { code: 'refresh_token_already_used', message: 'Invalid Refresh Token: Already Used' } });
    // Reuse ends the whole session, the current token included.
    const after = await rawRefresh(service, third.body.refresh_token);
    assert.equal(after.status, 400);
    assert.equal(after.body.code, 'session_expired');
  });

  test('setSession with an already-used refresh token fails with a dead-session text', async () => {
    const first = await service.createUser('stale@example.test', 'stale-pass');
    const second = await rawRefresh(service, first.refresh_token);
    await rawRefresh(service, second.body.refresh_token);
    // An expired access token makes the client refresh with the stored refresh token.
    const [header, , signature] = first.access_token.split('.');
    const payload = Buffer.from(JSON.stringify({ ...JSON.parse(Buffer.from(first.access_token.split('.')[1], 'base64url')), exp: 1 })).toString('base64url');
    const { error } = await clientOf(service).auth.setSession({ access_token: `${header}.${payload}.${signature}`, refresh_token: first.refresh_token });
    assert.equal(error.code, 'refresh_token_already_used');
    assert.equal(error.message, 'Invalid Refresh Token: Already Used');
  });

  test('an unknown refresh token is not found', async () => {
    const { status, body } = await rawRefresh(service, 'no-such-token');
    assert.equal(status, 400);
    assert.equal(body.code, 'refresh_token_not_found');
  });

  test('logout ends the session: the access token no longer reads the user and the refresh token is gone', async () => {
    const client = clientOf(service);
    await service.createUser('leaving@example.test', 'leave-pass');
    const { data } = await client.auth.signInWithPassword({ email: 'leaving@example.test', password: 'leave-pass' });
    assert.equal((await client.auth.signOut()).error, null);
    const res = await fetch(`${service.url}/auth/v1/user`, {
      headers: { apikey: service.anonKey, Authorization: `Bearer ${data.session.access_token}`, 'X-Supabase-Api-Version': '2024-01-01' },
    });
    assert.equal(res.status, 403);
    assert.equal((await res.json()).code, 'session_not_found');
    assert.equal((await rawRefresh(service, data.session.refresh_token)).body.code, 'refresh_token_not_found');
  });

  test('resend right after sign-up is refused until the mail interval has passed', async () => {
    const client = clientOf(service);
    await client.auth.signUp({ email: 'resend@example.test', password: 'resend-pass' });
    const { error } = await client.auth.resend({ type: 'signup', email: 'resend@example.test' });
    assert.equal(error.status, 429);
    assert.equal(error.code, 'over_email_send_rate_limit');
    assert.match(error.message, /^For security purposes, you can only request this after \d+ seconds\.$/);
  });

  test('a second sign-up of a confirmed address reveals nothing and changes nothing', async () => {
    const original = await service.createUser('taken@example.test', 'taken-pass');
    const { data, error } = await clientOf(service).auth.signUp({ email: 'taken@example.test', password: 'other-pass' });
    assert.equal(error, null);
    assert.notEqual(data.user.id, original.user.id);
    assert.deepEqual(data.user.identities, []);
    const again = await clientOf(service).auth.signInWithPassword({ email: 'taken@example.test', password: 'taken-pass' });
    assert.equal(again.error, null);
  });

  test('password reset mail leads to the allowed redirect with a recovery session', async () => {
    await service.createUser('forgot@example.test', 'old-pass-1');
    const client = clientOf(service);
    assert.equal((await client.auth.resetPasswordForEmail('forgot@example.test', { redirectTo: 'http://127.0.0.1:4999/app/' })).error, null);
    const [mail] = await service.hooks.mails({ to: 'forgot@example.test', kind: 'recovery' });
    const { location, fragment } = await openLink(mail.link);
    assert.equal(`${location.origin}${location.pathname}`, 'http://127.0.0.1:4999/app/');
    assert.equal(fragment.get('type'), 'recovery');

    await client.auth.setSession({ access_token: fragment.get('access_token'), refresh_token: fragment.get('refresh_token') });
    assert.equal((await client.auth.updateUser({ password: 'new-pass-2' })).error, null);
    const fresh = clientOf(service);
    assert.equal((await fresh.auth.signInWithPassword({ email: 'forgot@example.test', password: 'old-pass-1' })).error.code, 'invalid_credentials');
    assert.equal((await fresh.auth.signInWithPassword({ email: 'forgot@example.test', password: 'new-pass-2' })).error, null);

    const used = await openLink(mail.link);
    assert.equal(used.fragment.get('error_code'), 'otp_expired');
  });

  test('a reset for an unknown address answers like a known one, and a foreign redirect falls back to the site', async () => {
    const client = clientOf(service);
    assert.equal((await client.auth.resetPasswordForEmail('ghost@example.test')).error, null);
    assert.deepEqual(await service.hooks.mails({ to: 'ghost@example.test' }), []);

    await service.createUser('phish@example.test', 'phish-pass');
    await client.auth.resetPasswordForEmail('phish@example.test', { redirectTo: 'https://evil.example/steal' });
    const [mail] = await service.hooks.mails({ to: 'phish@example.test', kind: 'recovery' });
    const { location } = await openLink(mail.link);
    assert.equal(`${location.origin}${location.pathname}`, `${service.url}/`);
  });

  test('an e-mail change applies only after both addresses followed their links', async () => {
    const client = clientOf(service);
    await service.createUser('before@example.test', 'change-pass');
    await client.auth.signInWithPassword({ email: 'before@example.test', password: 'change-pass' });
    const { data, error } = await client.auth.updateUser({ email: 'after@example.test' });
    assert.equal(error, null);
    assert.equal(data.user.email, 'before@example.test');
    assert.equal(data.user.new_email, 'after@example.test');

    const [current] = await service.hooks.mails({ to: 'before@example.test', kind: 'email_change_current' });
    const [next] = await service.hooks.mails({ to: 'after@example.test', kind: 'email_change_new' });
    assert.match((await openLink(current.link)).fragment.get('message'), /^Confirmation link accepted/);
    assert.equal((await clientOf(service).auth.signInWithPassword({ email: 'after@example.test', password: 'change-pass' })).error.code, 'invalid_credentials');
    assert.equal((await openLink(next.link)).fragment.get('type'), 'email_change');
    assert.equal((await clientOf(service).auth.signInWithPassword({ email: 'after@example.test', password: 'change-pass' })).error, null);
  });

  test('refused credential changes', async () => {
    const client = clientOf(service);
    await service.createUser('guarded@example.test', 'guard-pass');
    await service.createUser('other@example.test', 'other-pass');
    await client.auth.signInWithPassword({ email: 'guarded@example.test', password: 'guard-pass' });
    const cases = [
      [{ password: 'short' }, 'weak_password', 'Password should be at least 6 characters.'],
      [{ password: 'guard-pass' }, 'same_password', 'New password should be different from the old password.'],
      [{ password: 'brand-new', current_password: 'not-it' }, 'current_password_invalid', 'Current password required when setting new password.'],
      [{ email: 'other@example.test' }, 'email_exists', 'A user with this email address has already been registered'],
    ];
    for (const [attributes, code, message] of cases) {
      const { error } = await client.auth.updateUser(attributes);
      assert.deepEqual([error?.code, error?.message], [code, message], JSON.stringify(attributes));
    }
    assert.equal((await clientOf(service).auth.signInWithPassword({ email: 'guarded@example.test', password: 'guard-pass' })).error, null);
  });

  test('a new password ends the other sessions of the account', async () => {
    const device1 = clientOf(service);
    const device2 = clientOf(service);
    await service.createUser('two-devices@example.test', 'device-pass');
    await device1.auth.signInWithPassword({ email: 'two-devices@example.test', password: 'device-pass' });
    const other = await device2.auth.signInWithPassword({ email: 'two-devices@example.test', password: 'device-pass' });
    assert.equal((await device1.auth.updateUser({ password: 'device-pass-2', current_password: 'device-pass' })).error, null);
    assert.equal((await rawRefresh(service, other.data.session.refresh_token)).body.code, 'refresh_token_not_found');
    assert.equal((await device1.auth.getUser()).error, null);
  });
});

describe('with --auto-confirm and --reauth-after 0', () => {
  const service = instant;

  test('sign-up returns a session at once; signing up again is refused', async () => {
    const client = clientOf(service);
    const { data, error } = await client.auth.signUp({ email: 'instant@example.test', password: 'instant-pass' });
    assert.equal(error, null);
    assert.ok(data.session.access_token);
    assert.ok(data.user.email_confirmed_at);
    assert.deepEqual(await service.hooks.mails({ to: 'instant@example.test' }), []);
    const again = await clientOf(service).auth.signUp({ email: 'instant@example.test', password: 'instant-pass' });
    assert.equal(again.error.code, 'user_already_exists');
  });

  test('within the default reuse interval an older refresh token still refreshes', async () => {
    const first = await service.createUser('racing@example.test', 'racing-pass');
    const second = await rawRefresh(service, first.refresh_token);
    await rawRefresh(service, second.body.refresh_token);
    const late = await rawRefresh(service, first.refresh_token);
    assert.equal(late.status, 200);
    assert.notEqual(late.body.refresh_token, second.body.refresh_token);
  });

  test('a password change asks for re-authentication and accepts only the mailed code', async () => {
    const client = clientOf(service);
    await client.auth.signUp({ email: 'reauth@example.test', password: 'reauth-pass' });
    const first = await client.auth.updateUser({ password: 'reauth-pass-2' });
    assert.equal(first.error.code, 'reauthentication_needed');

    assert.equal((await client.auth.reauthenticate()).error, null);
    const [mail] = await service.hooks.mails({ to: 'reauth@example.test', kind: 'reauthentication' });
    assert.match(mail.code, /^\d{6}$/);
    const wrong = String((Number(mail.code) + 1) % 1_000_000).padStart(6, '0');
    assert.equal((await client.auth.updateUser({ password: 'reauth-pass-2', nonce: wrong })).error.code, 'reauthentication_not_valid');
    assert.equal((await client.auth.updateUser({ password: 'reauth-pass-2', nonce: mail.code })).error, null);
    assert.equal((await client.auth.updateUser({ password: 'reauth-pass-3', nonce: mail.code })).error.code, 'reauthentication_not_valid', 'a code works once');
    assert.equal((await clientOf(service).auth.signInWithPassword({ email: 'reauth@example.test', password: 'reauth-pass-2' })).error, null);
  });
});
