// A long reply streaming into the transcript in the real shell: the view
// follows its end while the reader is there and stays put once they scroll
// up; the stored reply reads as one Markdown text (one view, heading ids
// numbered across the whole reply).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, sendInNewChat, SAVE_KEY, NO_TITLES } from '../harness/chat-shell.mjs';

let shell, page, seam;

before(async () => {
  shell = await startChatShell('transcript-stream', { setup: SAVE_KEY + NO_TITLES });
  ({ page, seam } = shell);
});

after(() => shell?.stop());

const liveLength = () => page.evaluate(`document.querySelector('.msg.live .msg-body')?.textContent.length ?? 0`);
const gapBelow = () => page.evaluate(`(() => { const t = document.querySelector('.transcript'); return t.scrollHeight - t.scrollTop - t.clientHeight; })()`);
const grown = async (by, what) => {
  const from = await liveLength();
  await waitFor(async () => (await liveLength()) > from + by, { what, timeout: 30000 });
};

test('the view follows a growing reply until the reader scrolls up; the stored reply is one Markdown view', async () => {
  const chatId = await sendInNewChat(page, 'go [fake:long tokens=5000 rate=100]');
  await waitFor(() => page.evaluate(`(() => { const t = document.querySelector('.transcript'); return t.scrollHeight > 2 * t.clientHeight; })()`), { what: 'a reply taller than the view', timeout: 30000 });
  for (let step = 0; step < 3; step++) {
    await grown(200, 'the reply to grow');
    await waitFor(async () => (await gapBelow()) < 80, { what: 'the end followed' });
  }

  await page.evaluate(`(() => { const t = document.querySelector('.transcript'); t.scrollTop = 0; t.dispatchEvent(new Event('scroll')); })()`);
  await grown(400, 'the reply to grow after scrolling up');
  assert.equal(await page.evaluate(`document.querySelector('.transcript').scrollTop`), 0, 'the reader stays where they scrolled');

  await waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}];`), { what: 'the reply stored', timeout: 60000 });
  const body = await waitFor(() => page.evaluate(`(() => {
    const reply = [...document.querySelectorAll('.msg.assistant:not(.live)')].at(-1);
    const views = reply?.querySelectorAll('.msg-body .md');
    return views?.length ? { views: views.length, ids: [...reply.querySelectorAll('.msg-body h2')].map((h) => h.id) } : undefined;
  })()`), { what: 'the stored reply drawn' });
  assert.equal(body.views, 1);
  // "## Part 2" … "## Part 42": each heading keeps its own id.
  assert.deepEqual(body.ids, Array.from({ length: body.ids.length }, (_, i) => `part-${i + 2}`));
  assert.ok(body.ids.length >= 40);
});
