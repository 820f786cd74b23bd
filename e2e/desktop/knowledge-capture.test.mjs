// The Knowledge capture form in the real shell against the fake OpenRouter: a
// distillation is a paid call, so leaving the view while it runs lets it finish
// and save its document, and a pasted source waits in the form.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startingWith, withText } from '../harness/desktop.mjs';
import { chatPostsOf, heldStreams, release, startChatShell } from '../harness/chat-shell.mjs';
import { openToolsGroup } from '../harness/tools-group.mjs';

let shell;

before(async () => {
  shell = await startChatShell('knowledge');
});

after(() => shell?.stop());

const openTool = async (name) => {
  await openToolsGroup(shell.page);
  await shell.page.press(withText('.sidebar button', name), name);
};
const contentText = () => shell.page.evaluate(`document.querySelector('.kc-capture textarea')?.value`);

test('a distillation goes on while the user is in another view, and saves its document', async () => {
  const { page, openrouter } = shell;
  await openrouter.configure({
    rules: [{ user: 'Roots need air', text: '## Document\nRoots need air, as the talk explains.\n## Skeleton\n- Roots need air', hold: true, times: 1 }],
    replies: ['Soil basics.\n- roots'],
  });
  await openTool('Knowledge');
  await page.press(`document.querySelector('.kc-capture textarea')`, 'the Content box');
  await page.client.Input.insertText({ text: 'Roots need air. Water them less in winter.' });
  await waitFor(async () => (await contentText()) === 'Roots need air. Water them less in winter.', { what: 'the pasted source' });
  await page.press(startingWith('.kc-capture button', 'Distill document'), 'Distill document');
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the distillation to be asked for', timeout: 30000 });

  await openTool('Model Tester');
  await waitFor(() => page.evaluate(`!document.querySelector('.kc-capture')`), { what: 'the Knowledge view to close' });
  await openTool('Knowledge');
  assert.equal(await contentText(), 'Roots need air. Water them less in winter.');
  await waitFor(() => page.evaluate(`!!${startingWith('.kc-capture button', 'Distilling…')}`), { what: 'the run still going' });

  await openTool('Model Tester');
  await release(openrouter);
  await waitFor(async () => (await chatPostsOf(openrouter)).length === 2, { what: 'the card call after the distillation', timeout: 30000 });
  await openTool('Knowledge');
  await waitFor(() => page.evaluate(`!!${startingWith('.kc-rail .kc-item-main', 'KC-1')}`), { what: 'the saved document in the list', timeout: 30000 });
  const calls = await chatPostsOf(openrouter);
  assert.equal(calls.length, 2);
  assert.equal(await contentText(), '');
});
