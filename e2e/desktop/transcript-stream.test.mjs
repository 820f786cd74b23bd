// A long reply streaming into the transcript in the real shell: the view
// follows its end while the reader is there and stays put once they scroll
// up, in the plain list and in the long (virtualised) one; the stored reply
// reads as one Markdown text (one view, heading ids numbered across the whole
// reply).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, sendInNewChat, typeAndEnter, SAVE_KEY, NO_TITLES } from '../harness/chat-shell.mjs';

let shell, page, seam;

before(async () => {
  shell = await startChatShell('transcript-stream', { setup: SAVE_KEY + NO_TITLES });
  ({ page, seam } = shell);
});

after(() => shell?.stop());

const liveLength = () => page.evaluate(`document.querySelector('.msg.live .msg-body')?.textContent.length ?? 0`);
const scroller = `(document.querySelector('.transcript [data-virtuoso-scroller]') ?? document.querySelector('.transcript'))`;
const gapBelow = () => page.evaluate(`(() => { const t = ${scroller}; return t.scrollHeight - t.scrollTop - t.clientHeight; })()`);
const grown = async (by, what) => {
  const from = await liveLength();
  await waitFor(async () => (await liveLength()) > from + by, { what, timeout: 30000 });
};

/** Scrolls the view up (without the wheel, which ends the long list's setting right) and checks it stays there while the reply grows. */
async function scrollUpAndStay() {
  await page.evaluate(`(() => { const t = ${scroller}; t.scrollTop = 200; t.dispatchEvent(new Event('scroll')); })()`);
  const at = await page.evaluate(`${scroller}.scrollTop`);
  await grown(400, 'the reply to grow after scrolling up');
  assert.equal(await page.evaluate(`${scroller}.scrollTop`), at, 'the reader stays where they scrolled');
}

test('the view follows a growing reply until the reader scrolls up; the stored reply is one Markdown view', async () => {
  const chatId = await sendInNewChat(page, 'go [fake:long tokens=5000 rate=100]');
  await waitFor(() => page.evaluate(`(() => { const t = document.querySelector('.transcript'); return t.scrollHeight > 2 * t.clientHeight; })()`), { what: 'a reply taller than the view', timeout: 30000 });
  for (let step = 0; step < 3; step++) {
    await grown(200, 'the reply to grow');
    await waitFor(async () => (await gapBelow()) < 80, { what: 'the end followed' });
  }

  await scrollUpAndStay();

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

test('the long list follows a growing reply below its last message until the reader scrolls up', async () => {
  const messages = Array.from({ length: 100 }, (_, i) => ({ id: `long-${i}`, role: i % 2 ? 'assistant' : 'user', content: `Message ${i}: ${'words that fill a line. '.repeat(8)}` }));
  await seam(`
    await workspace.commitConversation(${JSON.stringify({ id: 'long', title: 'Long', mode: 'single', messages, createdAt: 1, updatedAt: 1 })});
    workspace.selectChat('long');
  `);
  await waitFor(() => page.evaluate(`!!document.querySelector('.transcript [data-virtuoso-scroller]') && [...document.querySelectorAll('.msg')].some((m) => m.textContent.includes('Message 99:'))`), { what: 'the long chat', timeout: 30000 });
  await waitFor(() => page.evaluate('document.querySelector(".composer-box")?.value === ""'), { what: 'an empty composer' });
  await typeAndEnter(page, 'go [fake:long tokens=5000 rate=100]');
  await waitFor(async () => (await liveLength()) > 2000, { what: 'a reply taller than the view', timeout: 30000 });
  for (let step = 0; step < 3; step++) {
    await grown(200, 'the reply to grow');
    await waitFor(async () => (await gapBelow()) < 80, { what: 'the end followed' });
  }
  await scrollUpAndStay();
  await page.click(`document.querySelector('.chat-nav button[title="Jump to latest"]')`, 'Jump to latest');
  await grown(200, 'the reply to grow after the jump');
  await waitFor(async () => (await gapBelow()) < 80, { what: 'the end followed again' });
});
