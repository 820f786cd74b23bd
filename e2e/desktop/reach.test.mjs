// The shell's page driver presses only what a user could reach: a control
// below the window, under another element or in a hidden overflow fails the
// test by name, where a bare click or a scroll into view would have reached it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay } from '../harness/display.mjs';
import { appEnv, freshHome, launch } from '../harness/desktop.mjs';
import { REACH_FIXTURE, UNREACHABLE } from '../harness/reach-fixture.mjs';

let display;
let app;
before(async () => {
  display = await startDisplay({ windowManager: false, size: '800x600x24' });
  app = await launch(appEnv(display, freshHome()));
});
after(async () => {
  await app?.stop();
  await display?.stop();
});

test('a press lands on a control in reach, scrolls a list a user can scroll, and refuses the rest by name', async () => {
  const page = app.main;
  await page.evaluate(REACH_FIXTURE);
  await page.press(`document.getElementById('inside')`, '#inside');
  await page.click(`document.getElementById('scrolled')`, '#scrolled');
  assert.deepEqual(await page.evaluate('window.__pressed'), ['inside', 'scrolled']);
  for (const [id, named] of UNREACHABLE) {
    await assert.rejects(page.press(`document.getElementById('${id}')`, `#${id}`, { timeout: 1500 }), named, id);
  }
  assert.deepEqual(await page.evaluate('window.__pressed'), ['inside', 'scrolled']);
});
