// The public demo in Chromium: canned replies in turn, the stored workspace,
// the empty and corrupt starts, and that nothing but the static site is asked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSite } from '../harness/browser.mjs';

const REPLY_STARTS = ["That's exactly the kind of turn", 'In your own workspace, this message', 'Notice the 📖 note a few messages up'];

let harness, browser, site;
before(async () => {
  harness = await startSite({ serviceArgs: null });
  ({ browser, site } = harness);
});
after(() => harness?.stop());

/** A context that records every address it asks for and every policy violation. */
async function watchedContext() {
  const context = await browser.newContext();
  const asked = [];
  context.on('request', (r) => asked.push(r.url()));
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  return { context, asked };
}

async function send(page, text) {
  const before = await page.locator('.demo-message.assistant').count();
  await page.getByRole('textbox', { name: 'Message' }).fill(text);
  await page.getByRole('textbox', { name: 'Message' }).press('Enter');
  await page.locator('.demo-message.assistant').nth(before).waitFor();
  return page.locator('.demo-message.assistant').nth(before).textContent();
}

test('four sends get the canned replies 1, 2, 3, 1; a reload keeps them and starts again at 1; only the site is asked', async () => {
  const { context, asked } = await watchedContext();
  const page = await context.newPage();
  await page.goto(`${site.url}/demo`);
  await page.getByText('🔎 Public Demo').waitFor();
  assert.ok(await page.getByText("Vael's Reach — arrival").first().isVisible());
  const replies = [];
  for (let i = 0; i < 4; i++) replies.push(await send(page, `line ${i}`));
  assert.deepEqual(replies.map((r) => REPLY_STARTS.findIndex((s) => r.includes(s))), [0, 1, 2, 0]);
  assert.ok(replies[0].includes('Assistant · Head 1'));

  await page.reload();
  await page.getByText('line 3', { exact: true }).waitFor();
  assert.ok((await send(page, 'after reload')).includes(REPLY_STARTS[0]));

  // Account actions stay clickable and are refused with a toast.
  await page.getByRole('button', { name: 'Demo settings' }).click();
  const row = page.getByRole('dialog', { name: 'Demo settings' }).getByRole('button', { name: 'Disabled' }).first();
  assert.equal(await row.getAttribute('aria-disabled'), 'true');
  // Marked disabled for assistive technology only: a real click still lands (Playwright would wait for "enabled").
  await row.click({ force: true });
  await page.getByRole('status').getByText('This action is unavailable in the public demo. Create an account to use it.').waitFor();

  assert.deepEqual(asked.filter((u) => !u.startsWith(site.url)), []);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  await context.close();
});

test('?empty=true on a fresh browser is empty; a corrupt stored workspace shows the seed; Reset reseeds', async () => {
  const { context } = await watchedContext();
  const page = await context.newPage();
  await page.goto(`${site.url}/demo?empty=true`);
  await page.getByRole('button', { name: 'Empty workspace — click to start a chat.' }).waitFor();
  await page.getByRole('button', { name: 'Empty workspace — click to start a chat.' }).click();
  await page.getByText('Empty demo chat — say something below.').waitFor();

  await page.evaluate(() => localStorage.setItem('lq-demo:workspace', JSON.stringify({ folders: [], conversations: [{ id: 'x', title: 'broken' }] })));
  await page.goto(`${site.url}/demo`);
  await page.getByText("Vael's Reach — arrival").first().waitFor();
  await page.getByRole('tab', { name: 'Branch 2' }).click();
  await page.getByText('Mira ignores the bells and climbs to the lighthouse instead.').waitFor();
  assert.equal(await page.getByRole('tab', { name: 'Branch 2' }).getAttribute('title'), 'Currently showing this branch');

  await page.getByRole('button', { name: '↺ Reset demo' }).click();
  await page.getByText('Mira follows the sound of the bells down to the harbour.').waitFor();
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  await context.close();
});

test('/Demo in other letter case mounts the main window', async () => {
  const { context } = await watchedContext();
  const page = await context.newPage();
  await page.goto(`${site.url}/Demo`);
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  assert.equal(await page.getByText('🔎 Public Demo').count(), 0);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  await context.close();
});

test('with the artifacts panel open, Send takes a real click and the panel stops above the composer', async () => {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  const page = await context.newPage();
  await page.goto(`${site.url}/demo`);
  await page.getByText('🔎 Public Demo').waitFor();
  await page.getByRole('button', { name: /Artifacts \(/ }).click();
  await page.getByRole('complementary', { name: 'Living Artifacts' }).waitFor();
  const before = await page.locator('.demo-message.assistant').count();
  await page.getByRole('textbox', { name: 'Message' }).fill('Does Send still work?');
  // A pointer click at Send's centre: it fails when another element covers the button.
  await page.getByRole('button', { name: 'Send', exact: true }).click({ timeout: 10_000 });
  await page.locator('.demo-message.assistant').nth(before).waitFor();
  const [panel, composer] = await Promise.all(['.demo-artifacts', '.demo-composer'].map((s) => page.locator(s).boundingBox()));
  assert.ok(panel.y + panel.height <= composer.y + 1, 'the panel ends above the composer');
  await context.close();
});
