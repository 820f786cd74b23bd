// Replies a crash cut off, in the real shell: the program is killed with
// SIGKILL while a chat that is not on screen streams (held by the fake), and
// the next start offers what had arrived; the offer survives later snapshot
// writes and a second kill, Restore appends it once, and it does not return.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, storedChat, withText } from '../harness/desktop.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';
import { startFake } from '../../tools/fakes/providers/test-helpers.mjs';
import { PASSWORD, launchSignedIn, typeAndEnter } from '../harness/chat-shell.mjs';

const ARRIVED = 'Hello from the fake OpenRouter. This';

let display, service, openrouter;

before(async () => {
  [display, service, openrouter] = await Promise.all([startDisplay({ windowManager: false }), startService({ args: ['--auto-confirm'] }), startFake('openrouter')]);
});

after(async () => {
  await fetch(`${openrouter.base}/__release`, { method: 'POST' }).catch(() => undefined);
  await openrouter?.stop();
  await service?.stop();
  await display?.stop();
});

const seam = (page, body) => page.evaluate(`(async () => { const { workspace } = window.__lqTest; ${body} })()`);

/**
 * Starts the program signed in with the test seam on. A kill can come before the
 * web profile wrote its storage, so a start may find the seam off or the session
 * gone; it then turns the seam on and signs in again: what is under test is the
 * data folder, not the profile.
 */
function liveEntries(dirs) {
  try {
    return JSON.parse(readFileSync(join(dirs.data, 'live.json'), 'utf8')).active;
  } catch {
    return undefined; // absent, or being replaced
  }
}

const bannerRows = (page) => page.evaluate(`[...document.querySelectorAll('.recovery-row span')].map((s) => ({ label: s.textContent, tip: s.title }))`);

const recoveredMessages = (dirs, chatId) => storedChat(dirs, chatId)?.messages.filter((m) => m.recovered) ?? [];

async function kill(app) {
  app.child.kill('SIGKILL');
  await app.exited;
}

test('kill -9 while an unselected chat streams: the next start offers the text until Restore, which appends it once', async () => {
  const dirs = freshHome();
  const env = appEnv(display, dirs, { LUMARO_ACCOUNT_SERVICE_URL: service.url, LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey, LUMARO_PROVIDER_HOSTS: `openrouter=${openrouter.base}` });
  const email = `recovery-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);

  let app = await launchSignedIn(env, email);
  await seam(app.main, `await workspace.setSetting('openrouterApiKey', 'sk-or-e2e-key');`);
  await seam(app.main, `await workspace.setSetting('autoChatTitles', false);`);
  await typeAndEnter(app.main, 'tell a story [fake:hold]');
  const chatId = await waitFor(() => seam(app.main, 'return workspace.state.activeChatId;'), { what: 'the new chat' });
  await waitFor(async () => (await (await fetch(`${openrouter.base}/__held`)).json()).held === 1, { what: 'the held stream' });
  await seam(app.main, 'workspace.goQuickHome();');
  await waitFor(() => liveEntries(dirs)?.some((e) => e.convId === chatId && !e.committed && e.journalText?.includes(ARRIVED)), { what: 'the journal in the live snapshot', timeout: 20000 });
  await kill(app);

  app = await launchSignedIn(env, email);
  try {
    const [row] = await waitFor(async () => {
      const rows = await bannerRows(app.main);
      return rows.length ? rows : undefined;
    }, { what: 'the recovery banner', timeout: 20000 });
    assert.match(row.label, /^tell a story.* — 6 words$/);
    assert.ok(row.tip.startsWith(ARRIVED), row.tip);
    assert.ok((await app.main.evaluate('document.body.innerText')).includes('⤴ Unfinished reply found — the app closed while this was still being written. What had arrived was saved.'));
    // A later write of the snapshot keeps the unsettled offer; then a second crash.
    await seam(app.main, `workspace.logEvent('test_write');`);
    await waitFor(() => liveEntries(dirs)?.length === 1 && liveEntries(dirs).every((e) => e.journalText?.includes(ARRIVED)), { what: 'the offer in the rewritten snapshot' });
  } finally {
    await kill(app);
  }

  app = await launchSignedIn(env, email);
  try {
    await waitFor(async () => (await bannerRows(app.main)).length === 1, { what: 'the offer after the second crash', timeout: 20000 });
    await app.main.click(withText('.recovery-row button', 'Restore to that chat'), 'Restore to that chat');
    await waitFor(() => recoveredMessages(dirs, chatId).length === 1, { what: 'the restored reply on disk' });
    assert.deepEqual(recoveredMessages(dirs, chatId).map((m) => [m.content, m.recovered]), [[ARRIVED, true]]);
    assert.equal((await bannerRows(app.main)).length, 0);
    await waitFor(() => liveEntries(dirs)?.length === 0, { what: 'the snapshot released' });
  } finally {
    await kill(app);
  }

  app = await launchSignedIn(env, email);
  try {
    await waitFor(() => seam(app.main, `return workspace.state.events.some((e) => e.type === 'recovery_scan');`), { what: 'the scan' });
    assert.equal((await bannerRows(app.main)).length, 0);
    assert.equal(recoveredMessages(dirs, chatId).length, 1);
  } finally {
    await app.stop();
  }
});
