// In the real shell: a quick chat's heading shows how its save went, a save
// that fails on disk says so and "Retry save" writes it once the disk takes it
// again, and the heading moves the chat into a new workspace. The composer's
// shortcuts popover shows the shell's screenshot shortcut and changing it
// there changes the shortcut the shell holds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, sendInNewChat, NO_TITLES, SAVE_KEY } from '../harness/chat-shell.mjs';

let shell, page, seam;

before(async () => {
  shell = await startChatShell('quick-heading', { setup: `${SAVE_KEY} ${NO_TITLES}` });
  ({ page, seam } = shell);
});

after(() => shell?.stop());

const saveText = () => page.evaluate('document.querySelector(".quick-heading .quick-save")?.textContent ?? null');
const heading = () => page.evaluate('document.querySelector(".quick-heading")?.innerText ?? null');

test('the quick-chat heading: synced, a failed save and its retry, and the move into a new workspace', async () => {
  const id = await sendInNewChat(page, 'Where is Oslo?');
  await waitFor(() => seam(`return workspace.activeChat()?.messages.some((m) => m.role === 'assistant' && m.content);`), { what: 'the reply' });
  await waitFor(async () => (await saveText()) === 'Saved on this device · Synced', { what: 'the synced state', timeout: 60000 });
  assert.match(await heading(), /^Quick Chat/);

  // The chat's file cannot be replaced while a folder stands in its place.
  const file = join(shell.dirs.data, 'chats', `${id}.json`);
  rmSync(file);
  mkdirSync(file);
  writeFileSync(join(file, 'keep'), 'x');
  await seam(`await workspace.patchConversation(${JSON.stringify(id)}, { title: 'Oslo trip' });`);
  await waitFor(async () => (await saveText()) === 'Not saved — retry', { what: 'the failed save', timeout: 30000 });
  rmSync(file, { recursive: true });
  await page.click(`[...document.querySelectorAll('.quick-heading button')].find((b) => b.textContent === 'Retry save')`, 'Retry save');
  await waitFor(() => shell.storedChat(id)?.title === 'Oslo trip', { what: 'the retried save on disk', timeout: 30000 });
  await waitFor(async () => (await saveText())?.startsWith('Saved on this device'), { what: 'the saved state' });
  assert.equal(await page.evaluate(`[...document.querySelectorAll('.quick-heading button')].some((b) => b.textContent === 'Retry save')`), false);

  const options = await page.evaluate(`[...document.querySelectorAll('.quick-move option')].map((o) => o.textContent)`);
  assert.equal(options[0], 'Choose…');
  assert.equal(options[1], '＋ New workspace: “Oslo trip”');
  await page.evaluate(`(() => {
    const select = document.querySelector('.quick-move select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, '__new_workspace__');
    select.dispatchEvent(new Event('change', { bubbles: true }));
  })()`);
  await waitFor(() => seam(`const c = workspace.state.conversations.find((c) => c.id === ${JSON.stringify(id)}); return !!c?.folderId && !c.quick;`), { what: 'the move' });
  assert.equal(await seam(`return workspace.state.folders.find((f) => f.id === workspace.activeChat().folderId)?.name;`), 'Oslo trip');
  await waitFor(async () => (await heading()) === null, { what: 'the heading to go' });
});

const captureButton = () =>
  page.evaluate(`[...document.querySelectorAll('.shortcuts-popover .hotkey-field')].find((f) => f.textContent.startsWith('Take a screenshot'))?.querySelector('.hotkey-capture')?.textContent ?? null`);

test('the shortcuts popover shows the shell\'s screenshot shortcut, and a new chord there becomes the shell\'s', async () => {
  const before = await page.invoke('sidekick_status');
  assert.equal(before.value.hotkey, 'CommandOrControl+Alt+Shift+F9');
  await page.click(`document.querySelector('.dictation-shortcut')`, 'the Shortcut button');
  await waitFor(async () => (await captureButton()) === 'Ctrl+Shift+Alt+F9', { what: 'the capture chord in the popover' });

  await page.evaluate(`[...document.querySelectorAll('.shortcuts-popover .hotkey-field')].find((f) => f.textContent.startsWith('Take a screenshot')).querySelector('.hotkey-capture').click()`);
  await waitFor(async () => (await captureButton()) === 'Press keys…', { what: 'the field to listen' });
  // With Shift: Ctrl+Alt and an F key alone is the X server's console switch, which the shell refuses.
  for (const type of ['keyDown', 'keyUp']) {
    await page.client.Input.dispatchKeyEvent({ type, key: 'F8', code: 'F8', windowsVirtualKeyCode: 119, nativeVirtualKeyCode: 119, modifiers: 2 | 1 | 8 });
  }
  await waitFor(async () => (await page.invoke('sidekick_status')).value?.hotkey === 'Ctrl+Shift+Alt+F8', { what: 'the shell to take the chord', timeout: 30000 });
  assert.equal((await page.invoke('sidekick_status')).value.hotkey_error, null);
  assert.equal(readFileSync(join(shell.dirs.data, 'sidekick-hotkey.txt'), 'utf8'), 'Ctrl+Shift+Alt+F8');
  await waitFor(async () => (await captureButton()) === 'Ctrl+Shift+Alt+F8', { what: 'the popover to show the new chord' });
  // The bar may still carry the earlier test's save notice; the chord itself raised nothing.
  assert.doesNotMatch(await page.evaluate('document.querySelector(".error-banner, [role=alert]")?.textContent ?? ""'), /shortcut|chord|key/i);
});
