// The account menu in the real shell: at every window size from 720×520 it
// opens where it fits, so a real press reaches each entry; the keyboard opens
// it, walks it and closes it, and it closes when the focus leaves.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startChatShell } from '../harness/chat-shell.mjs';
import { startingWith, withText } from '../harness/desktop.mjs';

let shell, page, seam;
before(async () => {
  shell = await startChatShell('account-menu', { provider: false, display: { windowManager: false, size: '1600x1000x24' } });
  ({ page, seam } = shell);
});
after(() => shell?.stop());

const resize = (width, height) => page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });
const PILL = `document.querySelector('.account-pill')`;
const entry = (name) => withText('.acct-menu [role=menuitem]', name);
const menuOpen = () => page.evaluate(`!!document.querySelector('.acct-menu')`);
const focused = () => page.evaluate(`document.activeElement?.textContent.trim() ?? ''`);
const key = async (name, code, text) => {
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: name, code: name, windowsVirtualKeyCode: code, nativeVirtualKeyCode: code, text });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: name, code: name, windowsVirtualKeyCode: code, nativeVirtualKeyCode: code });
};

test('at 720×520, 800×600 and 1600×1000 the menu opens inside the window and a press reaches each entry', async () => {
  for (const [w, h] of [[720, 520], [800, 600], [1600, 1000]]) {
    await resize(w, h);
    await waitFor(async () => (await page.evaluate('innerHeight')) === h, { what: `the ${w}×${h} window` });
    // On a narrow window the pill is in the drawer the menu button opens.
    if (w <= 720) await page.press(`document.querySelector('.topbar .menu-btn')`, 'the Chats button');
    await page.press(PILL, `the account pill at ${w}×${h}`);
    await page.press(entry('Settings'), `Settings at ${w}×${h}`);
    await waitFor(() => seam('return workspace.state.settingsOpen;'), { what: 'Settings to open' });
    assert.equal(await menuOpen(), false, 'choosing an entry closes the menu');
    await seam('workspace.setSettingsOpen(false);');
    for (const name of ['Switch profile…', 'Sign out']) {
      await page.press(PILL, 'the account pill');
      await waitFor(() => page.evaluate(`(() => {
        const r = ${entry(name)}?.getBoundingClientRect();
        return !!r && r.top >= 0 && r.bottom <= innerHeight && document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.closest('[role=menuitem]')?.textContent.trim() === ${JSON.stringify(name)};
      })()`), { what: `${name} inside the window and on top at ${w}×${h}` });
      const [menu, pill] = await page.evaluate(`['.acct-menu', '.account-pill'].map((s) => document.querySelector(s).getBoundingClientRect().toJSON())`);
      assert.ok(menu.bottom <= pill.top, `at ${w}×${h} the menu (${menu.top}–${menu.bottom}) opens above its pill (${pill.top})`);
      await key('Escape', 27);
      await waitFor(async () => !(await menuOpen()), { what: 'Escape to close the menu' });
    }
    if (w <= 720) await seam('workspace.setSidebarOpen(false);');
  }
  await resize(1600, 1000);
});

test('the keyboard opens the menu, walks its entries, Escape closes it onto the pill, and focus elsewhere closes it', async () => {
  await page.evaluate(`${PILL}.focus()`);
  // "Usage" carries the next send's figures after its name.
  const walk = async () => ((t) => (t.startsWith('Usage') ? 'Usage' : t))(await focused());
  await key('ArrowDown', 40);
  await waitFor(async () => (await walk()) === 'Usage', { what: 'the first entry to take the focus' });
  for (const name of ['Settings', 'Switch profile…', 'Sign out']) {
    await key('ArrowDown', 40);
    assert.equal(await walk(), name);
  }
  await key('ArrowDown', 40);
  assert.equal(await walk(), 'Usage', 'the walk wraps round');
  await key('ArrowUp', 38);
  assert.equal(await walk(), 'Sign out');
  await key('Escape', 27);
  await waitFor(async () => !(await menuOpen()), { what: 'Escape to close the menu' });
  assert.equal(await page.evaluate(`document.activeElement === ${PILL}`), true, 'the focus is back on the pill');

  // Enter on the pill opens it as a press does; the focus moving elsewhere closes it.
  await key('Enter', 13, '\r');
  await waitFor(async () => (await walk()) === 'Usage', { what: 'the menu opened by Enter' });
  await page.evaluate(`document.querySelector('.composer-box').focus()`);
  await waitFor(async () => !(await menuOpen()), { what: 'the menu to close when the focus leaves' });
});

test('Sign out asks once, in the window: "Don’t sign out" keeps everything, "Sign out" leaves for the sign-in page', async () => {
  const question = `document.querySelector('.leave-question')`;
  await page.press(PILL, 'the account pill');
  await page.press(entry('Sign out'), 'Sign out');
  await waitFor(() => page.evaluate(`!!${question}`), { what: 'the sign-out question' });
  assert.equal(await page.evaluate(`${question}.querySelector('p').textContent`), 'Do you want to sign out of all accounts?');
  await page.press(withText('.leave-question button', 'Don’t sign out'), 'Don’t sign out');
  await waitFor(() => page.evaluate(`!${question}`), { what: 'the question to close' });
  assert.equal(await seam('return workspace.state.appLoaded;'), true, 'still signed in');

  await page.press(PILL, 'the account pill');
  await page.press(entry('Sign out'), 'Sign out');
  // "Sign out", or "Sign out, keep them on this device" where something is held only here.
  await page.press(startingWith('.leave-question button', 'Sign out'), 'the Sign out answer');
  await waitFor(async () => (await page.evaluate("document.body?.innerText ?? ''")).includes('Remember me on this device'), { what: 'the sign-in page', timeout: 30000 });
});
