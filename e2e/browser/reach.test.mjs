// Browser-mode presses reach only what a user could: Playwright alone would
// scroll a hidden overflow or press the visible part of a control half out of
// the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../harness/browser.mjs';
import { REACH_FIXTURE, UNREACHABLE } from '../harness/reach-fixture.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

test('a press lands on a control in reach, scrolls a list a user can scroll, and refuses the rest by name', async () => {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  await page.setContent('<!doctype html><body></body>');
  await page.evaluate(REACH_FIXTURE);
  await page.locator('#inside').click();
  await page.locator('#scrolled').click();
  assert.deepEqual(await page.evaluate(() => window.__pressed), ['inside', 'scrolled']);
  for (const [id, named] of UNREACHABLE) {
    await assert.rejects(page.locator(`#${id}`).click({ timeout: 1500, force: true }), named, id);
  }
  assert.deepEqual(await page.evaluate(() => window.__pressed), ['inside', 'scrolled']);
  await page.close();
});
