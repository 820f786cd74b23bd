// Denoise in the real shell against the fake Venice: a picture whose name is
// 130 Japanese characters (390 bytes, more than any file system takes) is
// cleaned and saved under a name cut to 255 bytes between characters, once,
// with nothing left for the shell to retry; an error as long as that one's
// would have been keeps to a few lines at 800×600.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { basename, dirname } from 'node:path';
import { waitFor } from '../harness/display.mjs';
import { startingWith, withText } from '../harness/desktop.mjs';
import { startChatShell } from '../harness/chat-shell.mjs';
import { openToolsGroup } from '../harness/tools-group.mjs';
import { solidPng } from '../../tools/fakes/providers/png.mjs';

let shell;

before(async () => {
  shell = await startChatShell('denoise', { provider: false, venice: true, setup: `await workspace.setSetting('apiKey', 'venice-e2e-key');` });
});

after(() => shell?.stop());

test('a picture with a 390-byte Japanese name is saved under a name of at most 255 bytes', async () => {
  const { page } = shell;
  await openToolsGroup(page);
  await page.press(withText('.sidebar button', 'Denoise'), 'Denoise');
  const name = `${'日本語の長い名前'.repeat(17).slice(0, 130)}.png`;
  // What a pick hands the page: a file of that name. No file system holds such a name, so it is made in the page.
  await waitFor(() => page.evaluate(`(() => {
    const input = document.querySelector('.denoise-page input[type=file]');
    if (!input) return false;
    const bytes = Uint8Array.from(atob(${JSON.stringify(solidPng(6, 4, [200, 60, 60]).toString('base64'))}), (c) => c.charCodeAt(0));
    const files = new DataTransfer();
    files.items.add(new File([bytes], ${JSON.stringify(name)}, { type: 'image/png' }));
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    window.confirm = () => true;
    return true;
  })()`), { what: 'the Denoise picker' });
  await page.press(startingWith('.denoise-page button', '🧹 Clean image'), 'Clean image');
  const saved = await waitFor(() => page.evaluate(`document.querySelector('.denoise-saved')?.textContent.replace('✓ Auto-saved to ', '')`), { what: 'the saved path', timeout: 60000 });
  const file = basename(saved);
  assert.ok(Buffer.byteLength(file) <= 255, `${Buffer.byteLength(file)} bytes`);
  assert.match(file, /^(日本語の長い名前)+[日本語の長い名]*-clean-\d+\.png$/);
  assert.ok(name.startsWith(file.replace(/-clean-\d+\.png$/, '')));
  assert.deepEqual(readdirSync(dirname(saved)), [file]);
  assert.equal(await page.evaluate(`!!document.querySelector('.error-bar')`), false);
});

test('at 800×600 an error naming a long path keeps to a few lines of the main area', async () => {
  const { page, seam } = shell;
  await page.client.Emulation.setDeviceMetricsOverride({ width: 800, height: 600, deviceScaleFactor: 1, mobile: false });
  const path = `/home/user/LumaroQuarn-Data/chats/denoise-output/${'日本語の長い名前'.repeat(16)}-clean-1.png`;
  await seam(`workspace.showError(${JSON.stringify(`The image could not be saved on this device (could not write ${path}: File name too long). `.repeat(3))});`);
  const sizes = await waitFor(() => page.evaluate(`(() => {
    const bar = document.querySelector('.error-bar');
    const main = document.querySelector('.main');
    return bar && main ? { bar: bar.getBoundingClientRect().height, main: main.getBoundingClientRect().height } : null;
  })()`), { what: 'the error bar' });
  assert.ok(sizes.bar < sizes.main / 4, `the bar is ${sizes.bar}px of ${sizes.main}px`);
  await page.press(withText('.error-bar button', 'Dismiss'), 'Dismiss');
  await waitFor(() => page.evaluate(`!document.querySelector('.error-bar')`), { what: 'the bar to go' });
});
