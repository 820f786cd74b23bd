// The composer's Shortcuts popover in the real shell: its button opens and
// closes it, and the screenshot field records a chord with the keys named as
// the shell reads them, so the chord it shows is the one that captures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { run, waitFor } from '../harness/display.mjs';
import { startChatShell } from '../harness/chat-shell.mjs';

let shell, page, display;
before(async () => {
  shell = await startChatShell('shortcuts', { provider: false });
  ({ page, display } = shell);
});
after(() => shell?.stop());

const BUTTON = `document.querySelector('.dictation-shortcut')`;
const popoverOpen = () => page.evaluate(`!!document.querySelector('.shortcuts-popover')`);
const captureField = `[...document.querySelectorAll('.shortcuts-popover .hotkey-field')].find((f) => f.textContent.includes('Take a screenshot'))`;

test('the Shortcut button opens its popover and a second press closes it', async () => {
  await page.press(BUTTON, 'the Shortcut button');
  await waitFor(popoverOpen, { what: 'the popover' });
  await page.press(BUTTON, 'the Shortcut button again');
  await waitFor(async () => !(await popoverOpen()), { what: 'the popover to close' });
});

test('Ctrl+Shift+1 is recorded as the shell reads it, shown, and captures', async () => {
  await page.press(BUTTON, 'the Shortcut button');
  await page.press(`${captureField}.querySelector('.hotkey-capture')`, 'the screenshot shortcut field');
  const key = { key: '!', code: 'Digit1', windowsVirtualKeyCode: 49, nativeVirtualKeyCode: 49, modifiers: 2 | 8 };
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', ...key });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', ...key });
  await waitFor(async () => (await page.invoke('sidekick_status')).value.hotkey === 'Ctrl+Shift+1', { what: 'the shell to hold Ctrl+Shift+1' });
  assert.equal(await page.evaluate(`${captureField}.querySelector('.hotkey-capture').textContent`), 'Ctrl+Shift+1');
  assert.equal(await page.evaluate(`!!${captureField}.querySelector('.hotkey-clear')`), false, 'no Clear the shell would refuse');
  const captures = () => shell.app.output().split('\n').filter((l) => l.includes('capture all: requested')).length;
  const before = captures();
  run('xdotool', ['key', 'ctrl+shift+1'], display.env);
  await waitFor(() => captures() > before, { what: 'Ctrl+Shift+1 to capture' });
});
