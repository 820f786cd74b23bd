// What the browser version says where screens and files need the desktop
// app: the Screen Tool is disabled with its text, the files panel explains
// where files live, and Tech Support notes that screenshots need the app.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSite } from '../harness/browser.mjs';
import { signedInPage, seam, PASSWORD } from '../harness/signed-in.mjs';
import { openToolsGroup } from '../harness/tools-group.mjs';

let browser, service, site, harness;
before(async () => {
  harness = await startSite();
  ({ browser, service, site } = harness);
});
after(() => harness?.stop());

test('the Screen Tool, the files panel and Tech Support in a browser', async () => {
  const email = `desktop-only-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);
  const { context, page } = await signedInPage(browser, site, email);
  try {
    const tool = page.locator('.shot-arm');
    assert.equal(await tool.isDisabled(), true);
    assert.equal(await tool.getAttribute('title'), 'Screen capture is available in the desktop app.');

    await seam(page, `workspace.startNewChat('single'); workspace.setSidePanel('files');`);
    await page.getByText('Files live on the desktop app').waitFor();
    await page.getByText('This is the browser version, which has no filesystem to put a folder in. Open this chat in the desktop app to give it one.').waitFor();

    await openToolsGroup(page);
    await page.getByRole('button', { name: 'Tech Support', exact: true }).click();
    await page.getByText('Screenshots need the desktop app — a web page cannot capture your screen without asking permission every single time.').waitFor();
    assert.equal(await page.getByRole('button', { name: '⧉ Open Quarn Capture' }).count(), 0);
  } finally {
    await context.close();
  }
});
