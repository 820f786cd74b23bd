// With the account service out of reach, sign-in, sign-up and the reset link
// say "Unable to connect. Please try again." instead of the raw network error.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSite } from '../harness/browser.mjs';
import { PASSWORD } from '../harness/signed-in.mjs';

const UNABLE = 'Unable to connect. Please try again.';

let harness;
before(async () => {
  harness = await startSite();
});
after(() => harness?.stop());

test('every account form names an unreachable service plainly', async () => {
  const { browser, site, service } = harness;
  const context = await browser.newContext();
  // The page reaches the site but never the account service.
  await context.route(`${service.url}/**`, (route) => route.abort('connectionrefused'));
  const page = await context.newPage();
  await page.goto(`${site.url}/`);
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  const alert = () => page.locator('.auth-error[role=alert]').last().textContent();

  await page.getByLabel('Email').fill('nobody@example.test');
  await page.getByLabel('Password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await page.getByText(UNABLE).waitFor();
  assert.equal(await alert(), UNABLE);

  await page.getByRole('button', { name: 'Create an account' }).click();
  await page.getByLabel('Email').fill('nobody@example.test');
  await page.getByLabel('Password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByText(UNABLE).waitFor();
  assert.equal(await alert(), UNABLE);

  await page.getByRole('button', { name: 'Sign in instead' }).click();
  await page.getByRole('button', { name: /forgot/i }).click();
  await page.getByLabel('Email').fill('nobody@example.test');
  await page.getByRole('button', { name: 'Send reset link' }).click();
  await page.getByText(UNABLE).waitFor();
  assert.equal(await alert(), UNABLE);
  assert.equal(await page.getByText('Failed to fetch').count(), 0);
  await context.close();
});
