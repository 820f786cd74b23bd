// The Settings dialog in browser mode against the local account service and
// the fake providers: connection tests and their cleaned errors, and a save
// that keeps what another device synchronised while the draft was open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSite } from '../harness/browser.mjs';
import { signedInPage, seam, PASSWORD } from '../harness/signed-in.mjs';
import { waitFor } from '../harness/display.mjs';


let browser, service, site, fakes, harness;
before(async () => {
  harness = await startSite({ serviceArgs: [], providers: ['venice', 'openrouter'] });
  ({ browser, service, site, fakes } = harness);
});
after(() => harness?.stop());

let count = 0;
const newEmail = () => `settings${++count}-${Date.now()}@example.test`;



async function openSettings(page, email, category) {
  await page.getByRole('button', { name: email }).click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByRole('navigation', { name: 'Settings categories' }).getByRole('button', { name: category }).click();
  return dialog;
}

test('connection tests: a padded key is sent trimmed, and a key a 401 echoes is never shown', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const { context, page } = await signedInPage(browser, site, email);
  const echoed = 'fake-401,echo-key';
  await seam(page, 'await workspace.updateSettings((s) => ({ ...s, openrouterApiKey: " good ", apiKey: arg }));', ` ${echoed} `);
  const dialog = await openSettings(page, email, 'Providers');

  const openrouter = dialog.getByRole('region', { name: 'OpenRouter' });
  const venice = dialog.getByRole('region', { name: 'Venice' });
  // A balance the provider gave for the key counts as a check; a refused balance request does not.
  await openrouter.getByText('Connected · balance loaded', { exact: true }).waitFor();
  assert.equal(await venice.getByTestId('status-apiKey').textContent(), 'Key entered · not checked');
  await openrouter.getByRole('button', { name: 'Test connection' }).click();
  await openrouter.getByText('Key verified', { exact: true }).waitFor();
  for (const check of await fakes.openrouter.log('/api/v1/key')) assert.equal(check.headers.authorization, 'Bearer good');

  await venice.getByRole('button', { name: 'Test connection' }).click();
  // The fake quotes the key in its 401 body; the card shows the client's own text, never the key.
  await venice.getByText('Venice API key was rejected (401). Check Settings.', { exact: true }).waitFor();
  assert.ok(!(await dialog.textContent()).includes('echo-key'));
  assert.match(JSON.stringify(await fakes.venice.log('/api/v1/chat/completions')), /Bearer fake-401,echo-key"/);
  // Nothing was saved by the tests.
  assert.equal(await dialog.getByRole('button', { name: 'Save settings' }).isDisabled(), true);
  await context.close();
});

test('a temperature synced while the draft is dirty survives the save, and closing with edits asks first', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const a = await signedInPage(browser, site, email);
  const b = await signedInPage(browser, site, email);

  const dialog = await openSettings(a.page, email, 'Account');
  await dialog.getByPlaceholder('Your name').fill('Mira');
  await dialog.getByText('Unsaved changes').waitFor();

  await seam(b.page, 'await workspace.updateSettings((s) => ({ ...s, temperature: 0.3 }));');
  await waitFor(() => seam(a.page, 'await sync.runFirstSync(true); return workspace.settings().temperature === 0.3;'), {
    what: 'A has the synced temperature', timeout: 20_000,
  });
  assert.ok(await dialog.isVisible());

  await a.page.keyboard.press('Escape');
  await dialog.getByText('Discard unsaved changes?').waitFor();
  await dialog.getByRole('button', { name: 'Keep editing' }).click();

  await dialog.getByRole('button', { name: 'Save settings' }).click();
  await dialog.getByText('Saved ✓').waitFor();
  assert.deepEqual(await seam(a.page, 'const s = workspace.settings(); return [s.temperature, s.displayName];'), [0.3, 'Mira']);
  await waitFor(() => seam(b.page, 'await sync.runFirstSync(true); const s = workspace.settings(); return s.displayName === "Mira" && s.temperature === 0.3;'), {
    what: 'B has both', timeout: 20_000,
  });
  await a.page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await a.context.close();
  await b.context.close();
});
