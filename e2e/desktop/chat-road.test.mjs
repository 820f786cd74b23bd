// The chat road in the real shell against the fake OpenRouter: typing in the
// composer and pressing Enter, and what the chat file holds when the stream
// drops, reports an error, stalls (stepped with a page clock) or is stopped;
// a send into a busy chat keeps its draft.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch } from '../harness/desktop.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';
import { startFake } from '../../tools/fakes/providers/test-helpers.mjs';

const PASSWORD = 'password1';
const DROPPED = '*(incomplete — the connection dropped mid-reply; retry to continue)*';
const STOPPED = '*(stopped)*';
const BUSY = 'This chat is still writing a reply — wait for it, or turn ZaruRoru on to send in parallel.';

let display, service, openrouter, app, page, dirs;

before(async () => {
  [display, service, openrouter] = await Promise.all([startDisplay({ windowManager: false }), startService({ args: ['--auto-confirm'] }), startFake('openrouter')]);
  dirs = freshHome();
  app = await launch(appEnv(display, dirs, {
    LUMARO_ACCOUNT_SERVICE_URL: service.url,
    LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey,
    LUMARO_PROVIDER_HOSTS: `openrouter=${openrouter.base}`,
  }));
  page = app.main;
  await page.evaluate(`localStorage.setItem('lq-test:seams', '1'); location.reload()`);
  await waitFor(() => page.evaluate('document.readyState === "complete" && !!window.__lqTest'), { what: 'the test seam', timeout: 30000 });
  const email = `chat-road-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);
  await signIn(email);
  await seam(`await workspace.setSetting('openrouterApiKey', 'sk-or-e2e-key');`);
  await seam(`await workspace.setSetting('autoChatTitles', false);`);
});

after(async () => {
  await app?.stop();
  await openrouter?.stop();
  await service?.stop();
  await display?.stop();
});

const seam = (body) => page.evaluate(`(async () => { const { workspace } = window.__lqTest; ${body} })()`);
const bodyText = () => page.evaluate('document.body.innerText');

async function signIn(email) {
  await waitFor(async () => (await bodyText()).includes('Remember me on this device'), { what: 'the sign-in page', timeout: 30000 });
  await page.evaluate(`(() => {
    const set = (label, value) => {
      const input = [...document.querySelectorAll('label')].find((l) => l.firstChild.textContent.trim() === label).querySelector('input');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    set('Email', ${JSON.stringify(email)});
    set('Password', ${JSON.stringify(PASSWORD)});
    document.querySelector('button[type=submit]').click();
  })()`);
  await waitFor(() => page.evaluate('!!window.__lqTest?.workspace.state.appLoaded && !!document.querySelector(".composer-box")'), { what: 'the signed-in frame', timeout: 30000 });
}

/** Types into the message box as a user does and presses Enter. */
async function typeAndEnter(text) {
  await page.evaluate('document.querySelector(".composer-box").focus()');
  await page.client.Input.insertText({ text });
  for (const type of ['keyDown', 'keyUp']) {
    await page.client.Input.dispatchKeyEvent({ type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
  }
}

const heldStreams = async () => (await (await fetch(`${openrouter.base}/__held`)).json()).held;
const release = () => fetch(`${openrouter.base}/__release`, { method: 'POST' });

/** A new quick chat from the quick home: the composer's first send creates it. */
async function sendInNewChat(text) {
  await seam('workspace.goQuickHome();');
  await waitFor(() => page.evaluate('document.querySelector(".composer-box")?.value === ""'), { what: 'an empty composer' });
  await typeAndEnter(text);
  return waitFor(() => seam('return workspace.state.activeChatId;'), { what: 'the new chat' });
}

const storedReplies = (chatId) => {
  const file = join(dirs.data, 'chats', `${chatId}.json`);
  if (!existsSync(file)) return undefined;
  try {
    return JSON.parse(readFileSync(file, 'utf8')).messages.filter((m) => m.role === 'assistant');
  } catch {
    return undefined; // mid-replace
  }
};

async function settledReply(chatId) {
  await waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}];`), { what: 'the run to end', timeout: 60000 });
  return waitFor(() => storedReplies(chatId)?.length && storedReplies(chatId), { what: 'the stored reply', timeout: 30000 });
}

for (const [name, scenario, banner] of [
  ['a dropped socket', 'drop', /OpenRouter dropped the connection mid-reply/],
  ['an in-band error', 'in-band-error', /OpenRouter reported a stream error/],
]) {
  test(`${name} stores one reply with the text that arrived and the marker`, async () => {
    const chatId = await sendInNewChat(`hi [fake:${scenario}]`);
    const replies = await settledReply(chatId);
    assert.equal(replies.length, 1);
    assert.equal(replies[0].content, `Hello from the fake OpenRouter. This\n\n${DROPPED}`);
    assert.equal(replies[0].interrupted, true);
    assert.ok(!replies[0].content.includes('(recovered'));
    assert.match(await page.evaluate('document.querySelector(".error-bar")?.textContent ?? ""'), banner);
    assert.ok((await bodyText()).includes('⚠ The reply stopped early'));
  });
}

/** Runs in the page: timers of a second or more wait for `advance`; shorter ones stay real. */
function installPageClock() {
  const realSet = window.setTimeout.bind(window);
  const realClear = window.clearTimeout.bind(window);
  const pending = new Map();
  let now = 0;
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
      for (const t of pending.values()) realSet(t.fn, t.at - now, ...t.args);
      delete window.__lqClock;
    },
  };
}

test('a stream that goes silent is given up after 120 s on the page clock and kept with the marker', async () => {
  await page.evaluate(`(${installPageClock})()`);
  try {
    const chatId = await sendInNewChat('hi [fake:stall]');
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
  const chatId = await sendInNewChat('hi [fake:hold]');
  await waitFor(async () => (await heldStreams()) === 1, { what: 'the held stream' });
  await waitFor(() => page.evaluate(`(document.querySelector('.msg.live')?.textContent ?? '').includes('This')`), { what: 'the text so far' });
  await page.evaluate(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '■ Stop').click()`);
  const replies = await settledReply(chatId);
  await release();
  assert.deepEqual(replies.map((r) => r.content), [`Hello from the fake OpenRouter. This\n\n${STOPPED}`]);
  assert.equal(await page.evaluate('document.querySelector(".error-bar")'), null);
});

test('a send into a chat that is still writing is refused and keeps the draft', async () => {
  const chatId = await sendInNewChat('first [fake:hold]');
  await waitFor(async () => (await heldStreams()) === 1, { what: 'the held stream' });
  await typeAndEnter('second question');
  await waitFor(async () => (await page.evaluate('document.querySelector(".error-bar")?.textContent ?? ""')).includes(BUSY), { what: 'the busy text' });
  assert.equal(await page.evaluate('document.querySelector(".composer-box").value'), 'second question');
  await release();
  const replies = await settledReply(chatId);
  assert.equal(replies.length, 1);
  assert.equal(await page.evaluate('document.querySelector(".composer-box").value'), 'second question');
  const questions = await seam(`return workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)}).messages.filter((m) => m.role === 'user').map((m) => m.content);`);
  assert.deepEqual(questions, ['first [fake:hold]']);
});

test('a question the provider never answered is resent from the error bar: one copy at the end, then its reply', async () => {
  const chatId = await sendInNewChat('once more [fake:500 times=1]');
  await waitFor(() => page.evaluate(`[...document.querySelectorAll('.error-bar button')].some((b) => b.textContent === '↻ Resend')`), { what: 'the Resend action', timeout: 30000 });
  const before = await seam(`return workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)}).messages.map((m) => m.id);`);
  await page.evaluate(`[...document.querySelectorAll('.error-bar button')].find((b) => b.textContent === '↻ Resend').click()`);
  const replies = await settledReply(chatId);
  assert.deepEqual(replies.map((r) => r.content), ['Hello from the fake OpenRouter. This reply arrives in several chunks.']);
  const after = await seam(`return workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)}).messages.map((m) => [m.id, m.role]);`);
  assert.equal(after.length, 2);
  assert.equal(after[0][1], 'user');
  assert.notEqual(after[0][0], before[0]);
  assert.equal(await page.evaluate('document.querySelector(".error-bar")'), null);
});
