import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveDist } from '../harness/static-server.mjs';
import { launchBrowser } from '../harness/browser.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

test('in a browser the interface runs without the native shell', async () => {
  const site = await serveDist();
  const page = await browser.newPage();
  try {
    await page.goto(`${site.url}/`);
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    assert.equal(await page.evaluate(() => typeof window.__LQ_NATIVE__), 'undefined');
    // An unknown path loads the main document with status 200.
    const response = await page.goto(`${site.url}/no/such/place`);
    assert.equal(response.status(), 200);
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  } finally {
    await page.close();
    await site.close();
  }
});

test('a view whose module fails to load shows the boot error screen, whose button reloads past the cache', async () => {
  let failing = true;
  const site = await serveDist({ failPath: (p) => (failing && /\/assets\/App-[^/]+\.js$/.test(p) ? 500 : 0) });
  const page = await browser.newPage();
  try {
    await page.goto(`${site.url}/`);
    await page.getByRole('heading', { name: 'Lumaro Quarn didn’t start' }).waitFor();
    assert.ok(await page.getByText('Nothing is lost — your chats live on this device and in your account.').isVisible());
    failing = false;
    await page.getByRole('button', { name: 'Clear cache and reload' }).click();
    await page.waitForURL(/[?&]_cb=\d+/);
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  } finally {
    await page.close();
    await site.close();
  }
});
