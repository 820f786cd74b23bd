// The chat road in the real shell against the fake OpenRouter: typing in the
// composer and pressing Enter, and what the chat file holds when the stream
// drops, reports an error, stalls (stepped with a page clock) or is stopped;
// a send into a busy chat keeps its draft.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { withText } from '../harness/desktop.mjs';
import { startChatShell, sendInNewChat, BUSY, typeAndEnter, heldStreams, release, SAVE_KEY, NO_TITLES } from '../harness/chat-shell.mjs';

const DROPPED = '*(incomplete — the connection dropped mid-reply; retry to continue)*';
const STOPPED = '*(stopped)*';

let shell, display, openrouter, page, seam, storedChat;

before(async () => {
  shell = await startChatShell('chat-road', { setup: SAVE_KEY + NO_TITLES });
  ({ display, openrouter, page, seam, storedChat } = shell);
});

after(() => shell?.stop());

const bodyText = () => page.evaluate('document.body.innerText');

const storedReplies = (chatId) => storedChat(chatId)?.messages.filter((m) => m.role === 'assistant');

async function settledReply(chatId) {
  await waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}];`), { what: 'the run to end', timeout: 60000 });
  return waitFor(() => storedReplies(chatId)?.length && storedReplies(chatId), { what: 'the stored reply', timeout: 30000 });
}

for (const [name, scenario, banner] of [
  ['a dropped socket', 'drop', /OpenRouter dropped the connection mid-reply/],
  ['an in-band error', 'in-band-error', /OpenRouter reported a stream error/],
]) {
  test(`${name} stores one reply with the text that arrived and the marker`, async () => {
    const chatId = await sendInNewChat(page, `hi [fake:${scenario}]`);
    const replies = await settledReply(chatId);
    assert.equal(replies.length, 1);
    assert.equal(replies[0].content, `Hello from the fake OpenRouter. This\n\n${DROPPED}`);
    assert.equal(replies[0].interrupted, true);
    assert.ok(!replies[0].content.includes('(recovered'));
    assert.match(await page.evaluate('document.querySelector(".error-bar")?.textContent ?? ""'), banner);
    assert.ok((await bodyText()).includes('⚠ The reply stopped early'));
  });
}

/** Runs in the page: timers of a second or more wait for `advance`, which moves `Date.now` on too; shorter ones stay real. */
function installPageClock() {
  const realSet = window.setTimeout.bind(window);
  const realClear = window.clearTimeout.bind(window);
  const realNow = Date.now;
  const pending = new Map();
  let now = 0;
  Date.now = () => realNow() + now;
  let nextId = 1e9;
  window.setTimeout = (fn, ms, ...args) => {
    if ((Number(ms) || 0) < 1000 || typeof fn !== 'function') return realSet(fn, ms, ...args);
    pending.set(nextId, { at: now + Number(ms), fn, args });
    return nextId++;
  };
  window.clearTimeout = (id) => (pending.has(id) ? void pending.delete(id) : realClear(id));
  window.__lqClock = {
    waits: () => [...pending.values()].map((t) => t.at - now),
    advance(ms) {
      now += ms;
      for (const [id, t] of [...pending]) if (t.at <= now) {
        pending.delete(id);
        t.fn(...t.args);
      }
    },
    uninstall() {
      window.setTimeout = realSet;
      window.clearTimeout = realClear;
      Date.now = realNow;
      for (const t of pending.values()) realSet(t.fn, t.at - now, ...t.args);
      delete window.__lqClock;
    },
  };
}

test('a stream that goes silent is given up after 120 s on the page clock and kept with the marker', async () => {
  await page.evaluate(`(${installPageClock})()`);
  try {
    const chatId = await sendInNewChat(page, 'hi [fake:stall]');
    await waitFor(() => page.evaluate(`(document.querySelector('.msg.live')?.textContent ?? '').includes('This')`), { what: 'the text before the silence' });
    await waitFor(() => page.evaluate('window.__lqClock.waits().includes(120000)'), { what: 'the stall timer' });
    await page.evaluate('window.__lqClock.advance(120000)');
    const replies = await settledReply(chatId);
    assert.deepEqual(replies.map((r) => r.content), [`Hello from the fake OpenRouter. This\n\n${DROPPED}`]);
  } finally {
    await page.evaluate('window.__lqClock?.uninstall()');
  }
});

test('Stop while the stream is held stores the text with "(stopped)" and shows no banner', async () => {
  await seam('workspace.showError(null);');
  const chatId = await sendInNewChat(page, 'hi [fake:hold]');
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the held stream' });
  await waitFor(() => page.evaluate(`(document.querySelector('.msg.live')?.textContent ?? '').includes('This')`), { what: 'the text so far' });
  await page.click(withText('button', '■ Stop'), 'Stop');
  const replies = await settledReply(chatId);
  await release(openrouter);
  assert.deepEqual(replies.map((r) => r.content), [`Hello from the fake OpenRouter. This\n\n${STOPPED}`]);
  assert.equal(await page.evaluate('document.querySelector(".error-bar")'), null);
});

test('a send into a chat that is still writing is refused and keeps the draft', async () => {
  const chatId = await sendInNewChat(page, 'first [fake:hold]');
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the held stream' });
  await typeAndEnter(page, 'second question');
  await waitFor(async () => (await page.evaluate('document.querySelector(".error-bar")?.textContent ?? ""')).includes(BUSY), { what: 'the busy text' });
  assert.equal(await page.evaluate('document.querySelector(".composer-box").value'), 'second question');
  await release(openrouter);
  const replies = await settledReply(chatId);
  assert.equal(replies.length, 1);
  assert.equal(await page.evaluate('document.querySelector(".composer-box").value'), 'second question');
  const questions = await seam(`return workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)}).messages.filter((m) => m.role === 'user').map((m) => m.content);`);
  assert.deepEqual(questions, ['first [fake:hold]']);
});

test('a question the provider never answered is resent from the error bar: one copy at the end, then its reply', async () => {
  const chatId = await sendInNewChat(page, 'once more [fake:500 times=1]');
  await waitFor(() => page.evaluate(`[...document.querySelectorAll('.error-bar button')].some((b) => b.textContent === '↻ Resend')`), { what: 'the Resend action', timeout: 30000 });
  const before = await seam(`return workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)}).messages.map((m) => m.id);`);
  await page.click(withText('.error-bar button', '↻ Resend'), 'Resend');
  const replies = await settledReply(chatId);
  assert.deepEqual(replies.map((r) => r.content), ['Hello from the fake OpenRouter. This reply arrives in several chunks.']);
  const after = await seam(`return workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)}).messages.map((m) => [m.id, m.role]);`);
  assert.equal(after.length, 2);
  assert.equal(after[0][1], 'user');
  assert.notEqual(after[0][0], before[0]);
  assert.equal(await page.evaluate('document.querySelector(".error-bar")'), null);
});
