// Keep-warm and compaction in the real shell against the fake OpenRouter: a
// ping that fails leaves nothing of itself in the chat file or in the next
// request; "/compact" while another reply lands folds only what it summarised.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch } from '../harness/desktop.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';
import { startFake } from '../../tools/fakes/providers/test-helpers.mjs';

const PASSWORD = 'password1';
const PING = 'Cache ping — reply with only: ok';
const REPLY = 'Hello from the fake OpenRouter. This reply arrives in several chunks.';
const COMPLETIONS = '/api/v1/chat/completions';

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
  const email = `chat-cache-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);
  await signIn(email);
  await seam(`await workspace.setSetting('openrouterApiKey', 'sk-or-e2e-key');`);
  // Automatic titles would send requests of their own to the fake.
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
const clickButton = (text) => page.evaluate(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith(${JSON.stringify(text)})).click()`);
const hasButton = (text) => page.evaluate(`[...document.querySelectorAll('button')].some((b) => b.textContent.trim().startsWith(${JSON.stringify(text)}))`);
const heldStreams = async () => (await (await fetch(`${openrouter.base}/__held`)).json()).held;
const release = () => fetch(`${openrouter.base}/__release`, { method: 'POST' });
const configure = (config) => fetch(`${openrouter.base}/__config`, { method: 'POST', body: JSON.stringify(config) });
const sentBodies = async () => (await openrouter.log(COMPLETIONS)).filter((r) => r.method === 'POST').map((r) => r.body);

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

async function typeAndEnter(text) {
  await page.evaluate('document.querySelector(".composer-box").focus()');
  await page.client.Input.insertText({ text });
  for (const type of ['keyDown', 'keyUp']) {
    await page.client.Input.dispatchKeyEvent({ type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
  }
}

async function sendInNewChat(text) {
  await seam('workspace.goQuickHome();');
  await waitFor(() => page.evaluate('document.querySelector(".composer-box")?.value === ""'), { what: 'an empty composer' });
  await typeAndEnter(text);
  return waitFor(() => seam('return workspace.state.activeChatId;'), { what: 'the new chat' });
}

const storedMessages = (chatId) => {
  const file = join(dirs.data, 'chats', `${chatId}.json`);
  if (!existsSync(file)) return undefined;
  try {
    return JSON.parse(readFileSync(file, 'utf8')).messages;
  } catch {
    return undefined; // mid-replace
  }
};

const idle = (chatId) => waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}];`), { what: 'the chat to be idle', timeout: 60000 });

test('a keep-warm ping that fails leaves no ping question or reply in the chat file, nor in the next request', async () => {
  const chatId = await sendInNewChat('warm me up');
  await idle(chatId);
  await waitFor(() => storedMessages(chatId)?.length === 2, { what: 'the stored reply' });
  // The cache estimate (15 minutes at this size) runs out in 10 s: the next keep-warm tick pings.
  await seam(`const c = workspace.state.conversations.find((x) => x.id === ${JSON.stringify(chatId)}); await workspace.commitConversation({ ...c, lastApiAt: Date.now() - 890000 });`);
  await configure({ failNext: [{ path: COMPLETIONS, status: 500, times: 100 }] });
  await waitFor(() => hasButton('🔥 keep warm 1h'), { what: 'the keep-warm switch' });
  await clickButton('🔥 keep warm 1h');
  await waitFor(() => seam(`return workspace.state.events.some((e) => e.type === 'error');`), { what: 'the failed ping', timeout: 30000 });
  await idle(chatId);
  await clickButton('🔥 warm');
  await configure({ failNext: [] });
  const pings = (await openrouter.log(COMPLETIONS)).filter((r) => r.body?.messages?.at(-1)?.content === PING);
  assert.ok(pings.length >= 1);
  await waitFor(() => storedMessages(chatId)?.every((m) => m.content !== PING) && storedMessages(chatId)?.length === 2, { what: 'the chat without the ping' });
  assert.deepEqual(storedMessages(chatId).map((m) => [m.role, m.ping ?? false]), [['user', false], ['assistant', false]]);

  await typeAndEnter('and now?');
  await idle(chatId);
  const last = (await sentBodies()).at(-1);
  assert.deepEqual(last.messages.map((m) => m.content).slice(-3), ['warm me up', REPLY, 'and now?']);
  assert.ok(!last.messages.some((m) => m.content === PING));
});

test('"/compact" while another reply lands folds only the messages it summarised', async () => {
  const chatId = await sendInNewChat('the old part [fake:hold]');
  await waitFor(async () => (await heldStreams()) === 1, { what: 'the first reply held' });
  await release();
  await idle(chatId);
  await waitFor(() => storedMessages(chatId)?.length === 2, { what: 'the first reply stored' });

  // The recap request ends with the old question's marker, so it is held until released.
  await typeAndEnter('/compact');
  await waitFor(async () => (await heldStreams()) === 1, { what: 'the recap request held' });
  assert.equal(await page.evaluate('document.querySelector(".composer-box").value'), '');
  await typeAndEnter('a new question');
  await idle(chatId);
  await waitFor(() => storedMessages(chatId)?.length === 4, { what: 'the new reply stored' });
  await release();
  await waitFor(() => storedMessages(chatId)?.some((m) => m.compacted), { what: 'the folded messages', timeout: 30000 });

  const file = JSON.parse(readFileSync(join(dirs.data, 'chats', `${chatId}.json`), 'utf8'));
  assert.deepEqual(file.messages.map((m) => [m.content, m.compacted ?? false]), [
    ['the old part [fake:hold]', true], [REPLY, true], ['a new question', false], [REPLY, false],
  ]);
  assert.equal(file.summary, REPLY);
  assert.equal(file.compactGen, 1);
  assert.equal(file.compactedCount, 2);
  const recap = (await sentBodies()).find((b) => b.messages[0]?.content.startsWith('You compress part of a conversation'));
  assert.equal(recap.messages[1].content, `Turns to compact:\n\nUSER: the old part [fake:hold]\n\nASSISTANT: ${REPLY}`);
});
