// Speak in the real shell against the fake Venice: speech that arrives but
// cannot be decoded shows the playback failure in the error bar and clears the
// speaking mark, instead of failing without a word.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { NO_TITLES, startChatShell } from '../harness/chat-shell.mjs';

let shell;

before(async () => {
  shell = await startChatShell('speak', {
    provider: false,
    venice: true,
    setup: `await workspace.setSetting('apiKey', 'venice-e2e-key'); await workspace.setSetting('voiceMode', true); ${NO_TITLES}`,
  });
});

after(() => shell?.stop());

test('Speak on audio the page cannot decode says that playback failed', async () => {
  const { page, seam, venice } = shell;
  await venice.configure({ speech: 'garbled' });
  const messages = [{ id: 'q', role: 'user', content: 'Say something.' }, { id: 'a', role: 'assistant', content: 'Something worth hearing.' }];
  await seam(`
    await workspace.commitConversation(${JSON.stringify({ id: 'speak', title: 'speak', mode: 'single', folderId: 'f', messages, createdAt: 1, updatedAt: 1 })});
    workspace.selectChat('speak');
  `);
  const speak = `document.querySelector('.msg-tool[title="Speak this reply"]')`;
  await page.press(speak, 'the Speak tool');
  const bar = await waitFor(() => page.evaluate(`document.querySelector('.error-bar')?.textContent`), { what: 'the error bar', timeout: 30000 });
  assert.match(bar, /Voice playback failed\./);
  await waitFor(() => page.evaluate(`!!${speak}`), { what: 'the Speak tool back from Stop' });
  const asked = (await venice.log('/api/v1/audio/speech')).filter((r) => r.method === 'POST');
  assert.deepEqual(asked.map((r) => r.body.input), ['Something worth hearing.']);
});
