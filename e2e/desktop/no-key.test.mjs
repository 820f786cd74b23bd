// Sending with no provider key in the real shell: the message box's Enter
// opens Settings on its providers, where the key goes; opened from the
// account menu it starts on General.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, typeAndEnter } from '../harness/chat-shell.mjs';
import { withText } from '../harness/desktop.mjs';

let shell, page, seam;
before(async () => {
  shell = await startChatShell('no-key', { provider: false, setup: null });
  ({ page, seam } = shell);
});
after(() => shell?.stop());

const shownCategory = () => page.evaluate(`document.querySelector('.settings-dialog [aria-current=true]')?.textContent ?? null`);

test('a send without a key opens Settings on Providers; the account menu opens it on General', async () => {
  await typeAndEnter(page, 'hello');
  await waitFor(async () => (await shownCategory()) !== null, { what: 'Settings to open' });
  assert.equal(await shownCategory(), 'Providers');
  await seam('workspace.setSettingsOpen(false);');
  await page.press(`document.querySelector('.account-pill')`, 'the account pill');
  await page.press(withText('.acct-menu [role=menuitem]', 'Settings'), 'Settings');
  await waitFor(async () => (await shownCategory()) !== null, { what: 'Settings to open' });
  assert.equal(await shownCategory(), 'General');
});
