// Accounts in browser mode against the local account service: sign-up with
// confirmation, sign-in errors, the terms and privacy links, remembered
// profiles, dead sessions and account deletion.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSite } from '../harness/browser.mjs';
import { signIn as fillSignIn, PASSWORD } from '../harness/signed-in.mjs';

const FRAME_TEXT = 'Daily Quick Chats';

let browser, service, site, harness;
before(async () => {
  harness = await startSite({ serviceArgs: ['--refresh-reuse-interval', '0', '--mail-interval', '0', '--reauth-after', '0'] });
  ({ browser, service, site } = harness);
});
after(() => harness?.stop());

let count = 0;
const newEmail = () => `browser${++count}-${Date.now()}@example.test`;

async function openApp(context) {
  const page = await context.newPage();
  await page.goto(`${site.url}/`);
  return page;
}

async function signIn(page, email, password = PASSWORD) {
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  await fillSignIn(page, email, password);
}

/** The service's own answer to a password sign-in. */
async function serviceSignIn(email, password) {
  const res = await fetch(`${service.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: service.anonKey, 'Content-Type': 'application/json', 'X-Supabase-Api-Version': '2024-01-01' },
    body: JSON.stringify({ email, password }),
  });
  return res.json();
}

test('a sign-up is confirmed through the mail and signs in without a click', async () => {
  const context = await browser.newContext();
  const page = await openApp(context);
  const email = newEmail();
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  await page.getByRole('button', { name: 'Create an account' }).click();
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('heading', { name: 'Check your email.' }).waitFor();
  assert.ok(await page.getByText(email, { exact: true }).isVisible());
  await page.getByRole('button', { name: 'Resend email' }).click();
  await page.getByText('Confirmation requested. Check your inbox for the latest email.').waitFor();
  assert.ok(await page.getByRole('button', { name: /^Resend in \d+s$/ }).isDisabled());

  // The polling schedule itself is timed in confirmation.test.ts with a fake clock; here only the outcome counts.
  await service.hooks.confirm(email);
  await page.getByText(FRAME_TEXT).waitFor({ timeout: 60_000 });
  assert.equal(await page.getByRole('button', { name: email }).getAttribute('title'), `Signed in as ${email}`);
  await context.close();
});

test('the sign-in page’s Terms and Privacy links open their pages in a new tab', async () => {
  const context = await browser.newContext();
  const page = await openApp(context);
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  for (const [link, section] of [['Terms', 'Bring your own key'], ['Privacy', 'Your API keys']]) {
    const [opened] = await Promise.all([context.waitForEvent('page'), page.getByRole('link', { name: link, exact: true }).click()]);
    await opened.getByRole('heading', { name: section }).waitFor();
    await opened.close();
  }
  await context.close();
});

test('sign-in errors show the service’s own text', async () => {
  const confirmed = newEmail();
  await service.createUser(confirmed, PASSWORD);
  const unconfirmed = newEmail();
  await fetch(`${service.url}/auth/v1/signup`, {
    method: 'POST',
    headers: { apikey: service.anonKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: unconfirmed, password: PASSWORD }),
  });

  const context = await browser.newContext();
  const page = await openApp(context);
  for (const [email, password] of [[confirmed, 'wrong-password'], [unconfirmed, PASSWORD]]) {
    const expected = (await serviceSignIn(email, password)).message;
    await signIn(page, email, password);
    await page.getByRole('alert').getByText(expected, { exact: true }).waitFor();
  }
  assert.deepEqual(
    [(await serviceSignIn(confirmed, 'wrong-password')).code, (await serviceSignIn(unconfirmed, PASSWORD)).code],
    ['invalid_credentials', 'email_not_confirmed'],
  );
  await context.close();
});

test('two remembered profiles and no session show the chooser, which switches between them', async () => {
  const [a, b] = [newEmail(), newEmail()];
  await service.createUser(a, PASSWORD);
  await service.createUser(b, PASSWORD);
  const context = await browser.newContext();
  const page = await openApp(context);
  await signIn(page, a);
  await page.getByText(FRAME_TEXT).waitFor();

  await page.getByRole('button', { name: a }).click();
  await page.getByRole('menuitem', { name: 'Switch profile…' }).click();
  assert.ok(await page.getByRole('button', { name: 'Close profile chooser' }).isVisible());
  await page.getByRole('button', { name: /Add account/ }).click();
  await page.getByRole('button', { name: 'Back to profiles' }).waitFor();
  await signIn(page, b);
  await page.getByRole('button', { name: b }).waitFor();

  // The web view's session ends; the remembered profiles stay.
  await page.evaluate(() => {
    for (const key of Object.keys(localStorage)) if (/^sb-.*-auth-token$/.test(key)) localStorage.removeItem(key);
  });
  await page.reload();
  await page.getByRole('heading', { name: 'Who’s using Lumaro Quarn?' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Close profile chooser' }).count(), 0);
  assert.equal(await page.getByText('Remembered', { exact: true }).count(), 2);

  await page.getByTitle(`Switch to ${a}`).click();
  await page.getByRole('button', { name: a }).waitFor();
  assert.ok(await page.getByText(FRAME_TEXT).isVisible());
  await context.close();
});

test('with remember-me off the session and the profile end with the web view’s session', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const context = await browser.newContext();
  const page = await openApp(context);
  await page.getByLabel('Remember me on this device').uncheck();
  await signIn(page, email);
  await page.getByText(FRAME_TEXT).waitFor();
  const stores = await page.evaluate(() => ({
    persistent: Object.keys(localStorage).filter((k) => /auth-token|profiles/.test(k)).map((k) => [k, localStorage.getItem(k)]),
    session: Object.keys(sessionStorage).filter((k) => /auth-token|profiles/.test(k)),
  }));
  assert.deepEqual(stores.persistent, [['lq-profiles', '[]']]);
  assert.equal(stores.session.length, 2);

  const later = await openApp(context);
  await later.getByRole('heading', { name: 'Sign in' }).waitFor();
  await context.close();
});

test('a remembered profile whose refresh token is reported as already used is forgotten', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const context = await browser.newContext();
  const page = await openApp(context);
  await signIn(page, email);
  await page.getByText(FRAME_TEXT).waitFor();

  const dropSession = () =>
    page.evaluate(() => {
      for (const key of Object.keys(localStorage)) if (/^sb-.*-auth-token$/.test(key)) localStorage.removeItem(key);
    });
  // The one remembered profile resumes by itself.
  await dropSession();
  await page.reload();
  await page.getByText(FRAME_TEXT).waitFor();

  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('lq-profiles')));
  assert.equal(stored.length, 1);
  const old = stored[0].refreshToken;
  // The token is used twice elsewhere, so it is two rotations old.
  let token = old;
  for (let i = 0; i < 2; i++) {
    const res = await fetch(`${service.url}/auth/v1/token?grant_type=refresh_token`, {
      method: 'POST',
      headers: { apikey: service.anonKey, 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh_token: token }),
    });
    token = (await res.json()).refresh_token;
  }
  // An expired access token makes the restore use the refresh token.
  const part = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
  const expired = `${part({ alg: 'HS256', typ: 'JWT' })}.${part({ sub: stored[0].userId, exp: 1 })}.c2ln`;
  await dropSession();
  await page.evaluate(([profile]) => localStorage.setItem('lq-profiles', JSON.stringify([profile])), [{ ...stored[0], accessToken: expired, refreshToken: old }]);
  await page.reload();
  await page.getByText('Couldn\'t resume your session — Invalid Refresh Token: Already Used').waitFor();
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('lq-profiles')), '[]');
  await context.close();
});

/** The key vault's id in the account's user data, read with a fresh password sign-in. */
async function vaultKid(email, password) {
  const { access_token: token } = await serviceSignIn(email, password);
  const res = await fetch(`${service.url}/auth/v1/user`, { headers: { apikey: service.anonKey, Authorization: `Bearer ${token}` } });
  return (await res.json()).user_metadata?.key_vault?.kid;
}

test('a password change asks for the mailed code when the service wants one, and keeps the provider-key vault', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const context = await browser.newContext();
  const page = await openApp(context);
  await signIn(page, email);
  await page.getByText(FRAME_TEXT).waitFor();
  const kid = await vaultKid(email, PASSWORD);
  assert.ok(kid, 'the first password sign-in created the vault');

  await page.getByRole('button', { name: email }).click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  await page.getByRole('navigation', { name: 'Settings categories' }).getByRole('button', { name: 'Account' }).click();
  await page.getByRole('button', { name: 'Change password' }).click();
  await page.getByLabel('Current password').fill(PASSWORD);
  await page.getByLabel('New password', { exact: true }).fill('password2');
  await page.getByLabel('Confirm new password').fill('password2');
  await page.getByRole('button', { name: 'Update password' }).click();
  await page.getByText('Enter the verification code sent to your email, then save again.').waitFor();
  const [mail] = await service.hooks.mails({ to: email, kind: 'reauthentication' });
  await page.getByLabel('Email verification code').fill(mail.code);
  await page.getByRole('button', { name: 'Update password' }).click();
  await page.getByText('Password updated.').waitFor();

  assert.equal((await serviceSignIn(email, PASSWORD)).code, 'invalid_credentials');
  const other = await openApp(await browser.newContext());
  await signIn(other, email, 'password2');
  await other.getByText(FRAME_TEXT).waitFor();
  assert.equal(await vaultKid(email, 'password2'), kid);
  await context.close();
});

test('deleting the account needs the e-mail typed, then removes it at the service and clears the device', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const context = await browser.newContext();
  await context.addInitScript(() => localStorage.setItem('lq-test:seams', '1'));
  const page = await openApp(context);
  await signIn(page, email);
  await page.getByText(FRAME_TEXT).waitFor();
  await page.evaluate(async () => {
    const { workspace } = window.__lqTest;
    await workspace.commitChat({ id: 'doomed', title: 'Doomed', mode: 'single', createdAt: 1, updatedAt: 1, messages: [{ id: 'm1', role: 'user', content: 'hi' }] });
  });

  await page.getByRole('button', { name: email }).click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  await page.getByRole('navigation', { name: 'Settings categories' }).getByRole('button', { name: 'Account' }).click();
  const answers = [email.toUpperCase().replace('@', ' @'), ` ${email.toUpperCase()} `];
  const prompts = [];
  page.on('dialog', (dialog) => {
    prompts.push(dialog.message());
    void dialog.accept(answers.shift());
  });
  await page.getByRole('button', { name: 'Delete account…' }).click();
  // A different text does nothing.
  assert.ok(await page.getByText(FRAME_TEXT).isVisible());
  await page.getByRole('button', { name: 'Delete account…' }).click();
  await page.getByRole('heading', { name: 'Sign in' }).waitFor({ timeout: 15_000 });

  assert.equal(
    prompts[0],
    `This permanently deletes your account and every chat synced to it — on every device. This cannot be undone.\n\nType your email (${email}) to confirm.`,
  );
  assert.equal((await serviceSignIn(email, PASSWORD)).code, 'invalid_credentials');
  const left = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const open = indexedDB.open('pellin3');
        open.onsuccess = () => {
          const request = open.result.transaction('chats').objectStore('chats').count();
          request.onsuccess = () => resolve({ chats: request.result, profiles: localStorage.getItem('lq-profiles') });
        };
      }),
  );
  assert.deepEqual(left, { chats: 0, profiles: '[]' });
  await context.close();
});
