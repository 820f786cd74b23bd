// The Image Crafter in the real shell against the fake OpenRouter: Cancel on a
// running job stops it and leaves the job open with its task, ready to run again.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { withText } from '../harness/desktop.mjs';
import { NO_TITLES, startChatShell } from '../harness/chat-shell.mjs';
import { openToolsGroup } from '../harness/tools-group.mjs';

let shell;

before(async () => {
  // The fake answers image requests of this key late, so the job is still running when Cancel is pressed.
  shell = await startChatShell('crafter', { setup: `await workspace.setSetting('openrouterApiKey', 'fake-delay=20000'); ${NO_TITLES}` });
});

after(() => shell?.stop());

test('Cancel stops a running job and leaves it open to run again', async () => {
  const { page, openrouter } = shell;
  await openToolsGroup(page);
  await page.press(withText('.sidebar button', 'Image Crafter'), 'Image Crafter');
  await page.press(withText('.main button', '＋ New character'), 'New character');
  await page.press(withText('.crafter-modes button', 'Base reference'), 'Base reference');
  await shell.page.fill(`document.querySelector('.crafter-job textarea')`, 'A front-facing portrait on a plain grey background.');
  await shell.page.fill(`document.querySelector('.crafter-job select[aria-label=Model]')`, 'qwen/qwen-image-3-pro');
  await page.press(withText('.crafter-job button', 'Run via API'), 'Run via API');
  await waitFor(async () => (await openrouter.log('/api/v1/images')).length === 1, { what: 'the image request', timeout: 30000 });
  await page.press(withText('.crafter-job button', 'Cancel'), 'Cancel');
  await waitFor(() => page.evaluate(`!!${withText('.crafter-job button', 'Run via API')} && !${withText('.crafter-job button', 'Cancel')}`), { what: 'the job back from Generating…' });
  assert.equal(await page.evaluate(`document.querySelector('.crafter-job textarea').value`), 'A front-facing portrait on a plain grey background.');
  assert.equal(await page.evaluate(`${withText('.crafter-job button', 'Run via API')}.disabled`), false);
  assert.equal(await page.evaluate(`!!document.querySelector('.error-bar')`), false);
});
