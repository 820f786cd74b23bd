// The Image studio in the real shell against the fake Venice and OpenRouter: a
// draft is paid for when it is drawn, so when only the director's comment on
// it fails, the draft stays on screen with its number and the studio says so.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startingWith, withText } from '../harness/desktop.mjs';
import { NO_TITLES, SAVE_KEY, startChatShell } from '../harness/chat-shell.mjs';

let shell;

before(async () => {
  shell = await startChatShell('studio', { venice: true, setup: `${SAVE_KEY} await workspace.setSetting('apiKey', 'venice-e2e-key'); ${NO_TITLES}` });
});

after(() => shell?.stop());

const STUDIO = `document.querySelector('[role=dialog][aria-label="Image studio"]')`;

test('a draft stays when only the director’s follow-up fails', async () => {
  const { page, seam, openrouter, venice } = shell;
  await seam(`
    await workspace.commitConversation(${JSON.stringify({ id: 'pics', title: 'pics', mode: 'single', folderId: 'f', messages: [], createdAt: 1, updatedAt: 1 })});
    workspace.selectChat('pics');
  `);
  await openrouter.configure({ replies: ["Here's the prompt for draft 1:\n<prompt>a red fox</prompt>"] });
  await page.press(`document.querySelector('button[title="Images — this chat’s image library and the studio"]')`, 'the Images panel');
  await page.press(withText('.images-new', '＋ New image'), 'New image');
  await page.press(`${STUDIO}.querySelector('textarea[aria-label="Message to the director"]')`, 'the message box');
  await page.client.Input.insertText({ text: 'a fox please' });
  await page.press(withText('[aria-label="Image studio"] button', 'Send'), 'Send');
  await waitFor(() => page.evaluate(`!!${withText('[aria-label="Image studio"] button', '✦ Generate draft 1')}`), { what: 'the director’s prompt', timeout: 30000 });
  // The examiner (when a vision model is listed) and the director after the draft both fail.
  await openrouter.configure({ failNext: [{ path: '/api/v1/chat/completions', status: 500, times: 2 }] });
  await page.press(withText('[aria-label="Image studio"] button', '✦ Generate draft 1'), 'Generate draft 1');
  const error = await waitFor(() => page.evaluate(`${STUDIO}.querySelector('.studio-error')?.textContent`), { what: 'the studio’s error', timeout: 30000 });
  assert.match(error, /^Your draft is kept, but the director's follow-up failed: .+ — send a message to carry on\.$/);
  assert.equal(await page.evaluate(`${STUDIO}.querySelectorAll('img.studio-draft').length`), 1);
  assert.equal(await page.evaluate(`!!${startingWith('[aria-label="Image studio"] .studio-who', 'Draft 1')}`), true);
  assert.equal((await venice.log('/api/v1/image/generate')).length, 1);
});
