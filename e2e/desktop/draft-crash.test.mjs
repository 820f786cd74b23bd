// What was typed and not sent survives the shell being killed outright: a
// draft typed in an answered quick chat two seconds before kill -9 is offered
// at the next start, and Restore puts it back; once that question is sent, a
// kill -9 right after does not bring it back as a draft.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, storedChat, withText } from '../harness/desktop.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';
import { startFake } from '../../tools/fakes/providers/test-helpers.mjs';
import { NO_TITLES, PASSWORD, SAVE_KEY, launchSignedIn, seamOf, sendInNewChat } from '../harness/chat-shell.mjs';

const OFFER = 'Do you want to restore your draft?';
const ACTIVE = 'lq-quick-recovery:local:active';

let display, service, openrouter;

before(async () => {
  [display, service, openrouter] = await Promise.all([startDisplay({ windowManager: false }), startService({ args: ['--auto-confirm'] }), startFake('openrouter')]);
});

after(async () => {
  await openrouter?.stop();
  await service?.stop();
  await display?.stop();
});

/** The drafts the data folder keeps; undefined while there is no file or it is mid-replace. */
function keptDrafts(dirs) {
  try {
    return JSON.parse(readFileSync(join(dirs.data, 'drafts.json'), 'utf8'));
  } catch {
    return undefined;
  }
}

const boxText = (page) => page.evaluate('document.querySelector(".composer-box")?.value ?? null');
const shows = async (page, text) => (await page.evaluate('document.body.innerText')).includes(text);

async function typeInBox(page, text) {
  await page.evaluate('document.querySelector(".composer-box").focus()');
  await page.client.Input.insertText({ text });
}

async function pressEnter(page) {
  for (const type of ['keyDown', 'keyUp']) {
    await page.client.Input.dispatchKeyEvent({ type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
  }
}

const answered = (seam, chatId) =>
  waitFor(() => seam(`const c = workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)});
    return !!c && !(workspace.state.generations[c.id]?.length) && c.messages.at(-1).role === 'assistant' && c.messages.at(-1).content.trim() !== '';`), { what: 'the answer', timeout: 30000 });

async function kill(app) {
  app.child.kill('SIGKILL');
  await app.exited;
}

test('kill -9 two seconds after typing in an answered quick chat: the next start offers the draft; once sent, it is not offered again', async () => {
  const dirs = freshHome();
  const env = appEnv(display, dirs, { LUMARO_ACCOUNT_SERVICE_URL: service.url, LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey, LUMARO_PROVIDER_HOSTS: `openrouter=${openrouter.base}` });
  const email = `drafts-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);

  // A first run asks a quick question and quits in order, so the web profile keeps the session and the seam.
  let app = await launchSignedIn(env, email);
  let seam = seamOf(app.main);
  await seam(SAVE_KEY + NO_TITLES);
  const chatId = await sendInNewChat(app.main, 'first question');
  await answered(seam, chatId);
  app.child.kill('SIGTERM');
  assert.equal((await app.exited).code, 0);

  app = await launchSignedIn(env, email);
  seam = seamOf(app.main);
  await seam(`workspace.openChat(${JSON.stringify(chatId)});`);
  await waitFor(async () => (await boxText(app.main)) === '', { what: 'the quick chat' });
  await typeInBox(app.main, 'a follow-up not sent yet');
  await sleep(2000); // what is under test: a kill soon after the last key
  await kill(app);

  app = await launchSignedIn(env, email);
  try {
    await waitFor(() => shows(app.main, OFFER), { what: 'the offer of the draft', timeout: 20000 });
    await app.main.click(withText('button', 'Restore'), 'Restore');
    await waitFor(async () => (await boxText(app.main)) === 'a follow-up not sent yet', { what: 'the draft in the box' });
    await typeInBox(app.main, ', now sent');
    await waitFor(() => JSON.parse(keptDrafts(dirs)?.[ACTIVE] ?? 'null')?.text === 'a follow-up not sent yet, now sent', { what: 'the recovery record on disk' });
    await pressEnter(app.main);
    await waitFor(() => storedChat(dirs, chatId)?.messages.some((m) => m.role === 'user' && m.content === 'a follow-up not sent yet, now sent'), { what: 'the sent question on disk', timeout: 20000 });
    // With nothing else typed the copy on disk goes altogether.
    await waitFor(() => !existsSync(join(dirs.data, 'drafts.json')) || (keptDrafts(dirs) && !(ACTIVE in keptDrafts(dirs))), { what: 'the recovery record gone from disk' });
  } finally {
    await kill(app);
  }

  app = await launchSignedIn(env, email);
  try {
    seam = seamOf(app.main);
    await waitFor(() => seam('return workspace.state.appLoaded;'), { what: 'the chats' });
    await app.main.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    assert.equal(await shows(app.main, OFFER), false);
    assert.equal(await boxText(app.main), '');
  } finally {
    await app.stop();
  }
});
