// Accounts and cloud sync in the desktop program against the local account
// service: two instances with their own data folders and web profiles (one
// clock 90 s ahead), protected session tokens, sealed provider keys, and the
// files an account deletion leaves.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch, withText } from '../harness/desktop.mjs';
import { fillCredentials, signIn, PASSWORD } from '../harness/chat-shell.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';

const FRAME_TEXT = 'build 918';

let display;
let service;
before(async () => {
  display = await startDisplay({ windowManager: true });
  service = await startService({ args: ['--auto-confirm'] });
});
after(async () => {
  await service?.stop();
  await display?.stop();
});

let count = 0;
const newEmail = () => `desktop${++count}-${Date.now()}@example.test`;

/** Starts an instance in a fresh home, with the test seam on and, when asked, its clock ahead. */
async function instance({ clockSkewMs = 0, dirs = freshHome() } = {}) {
  const app = await launch(appEnv(display, dirs, { LUMARO_ACCOUNT_SERVICE_URL: service.url, LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey }));
  // The reload runs after this evaluation has answered; until the new page is up, a read may meet none.
  await app.main.evaluate(`localStorage.setItem('lq-test:seams', '1'); localStorage.setItem('lq-test:clock-skew-ms', '${clockSkewMs}'); setTimeout(() => location.reload(), 0)`);
  await waitFor(() => readDuringNavigation(app.main, 'document.readyState === "complete" && !!window.__lqTest', false), { what: 'the test seam', timeout: 30000 });
  return { app, dirs, page: app.main };
}

/** A read while the page may be navigating (a reload, a sign-out): no answer counts as `none`. */
const readDuringNavigation = (page, expression, none) => page.evaluate(expression).catch(() => none);

const text = (page) => readDuringNavigation(page, 'document.body?.innerText ?? ""', '');

const click = (page, label, selector = 'button') => page.click(withText(selector, label), `the ${label} button`);

const seam = (page, body) => page.evaluate(`(async () => { const { workspace, sync } = window.__lqTest; ${body} })()`);

const chatIds = (page, id) => seam(page, `return workspace.chats().find((c) => c.id === ${JSON.stringify(id)})?.messages.map((m) => m.id) ?? null;`);

const commitMessages = (page, id, messages) =>
  seam(page, `
    const old = workspace.chats().find((c) => c.id === ${JSON.stringify(id)});
    const chat = old ?? { id: ${JSON.stringify(id)}, title: 'Shared', mode: 'single', createdAt: Date.now(), updatedAt: 0, messages: [] };
    await workspace.commitChat({ ...chat, messages: [...chat.messages, ...${JSON.stringify(messages)}] });`);

const synced = (page, id) =>
  waitFor(() => seam(page, `return workspace.remoteStatus(${JSON.stringify(id)})?.status === 'synced';`), { what: `${id} synced`, timeout: 20000 });

async function restToken(email) {
  const res = await fetch(`${service.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: service.anonKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  return (await res.json()).access_token;
}

async function rows(email, table) {
  const res = await fetch(`${service.url}/rest/v1/${table}?select=*`, { headers: { apikey: service.anonKey, Authorization: `Bearer ${await restToken(email)}` } });
  return res.json();
}

test('on a fresh machine a sign-up at a service that confirms nothing goes straight to the main window', async () => {
  const a = await instance();
  try {
    await waitFor(async () => (await text(a.page)).includes('Remember me on this device'), { what: 'the sign-in page', timeout: 30000 });
    await click(a.page, 'Create an account');
    await fillCredentials(a.page, newEmail(), PASSWORD);
    await click(a.page, 'Create account', 'button[type=submit]');
    await waitFor(async () => (await text(a.page)).includes(FRAME_TEXT), { what: 'the signed-in frame', timeout: 30000 });
  } finally {
    await a.app.stop();
  }
});

test('two instances edit one chat while the service is paused: one conflict, every message of both in one order; a deleted chat stays deleted', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const a = await instance();
  const b = await instance({ clockSkewMs: 90_000 });
  try {
    await signIn(a.page, email);
    await signIn(b.page, email);
    const m = (id, role = 'user') => ({ id, role, content: id });
    await commitMessages(a.page, 'shared', [m('u1'), m('r1', 'assistant')]);
    await synced(a.page, 'shared');
    await seam(b.page, 'await sync.runFirstSync(true);');
    assert.deepEqual(await chatIds(b.page, 'shared'), ['u1', 'r1']);

    await service.hooks.pause();
    await commitMessages(a.page, 'shared', [m('a-q'), m('a-r', 'assistant')]);
    await commitMessages(b.page, 'shared', [m('b-q'), m('b-r', 'assistant')]);
    // Both pushes fire after 2.5 s and first ask whether the chat was deleted: the pause holds both.
    await waitFor(async () => (await service.hooks.held('/rest/v1/deleted_chats')) >= 2, { what: 'both pushes held', timeout: 30000 });
    await service.hooks.resume();
    await synced(a.page, 'shared');
    await synced(b.page, 'shared');
    for (const side of [a, b]) await seam(side.page, 'await sync.runFirstSync(true);');

    const [idsA, idsB] = [await chatIds(a.page, 'shared'), await chatIds(b.page, 'shared')];
    assert.deepEqual(idsA, idsB);
    assert.deepEqual([...idsA].sort(), ['a-q', 'a-r', 'b-q', 'b-r', 'r1', 'u1']);
    const merges = async (side) => seam(side.page, `return workspace.events().filter((e) => e.type === 'sync_merged' && e.detail.includes('kept both')).length;`);
    assert.equal((await merges(a)) + (await merges(b)), 1);

    // Deleted on A; B changed it meanwhile and its first tombstone read fails.
    await seam(a.page, `await workspace.deleteChatFile('shared'); workspace.setChats(workspace.chats().filter((c) => c.id !== 'shared')); await sync.deleteChatRemote('shared');`);
    await commitMessages(b.page, 'shared', [m('late')]);
    await seam(b.page, 'sync.cancelChatPushes();');
    await service.hooks.failNext({ path: '/rest/v1/deleted_chats', method: 'GET' });
    assert.equal(await seam(b.page, `return sync.runFirstSync(true).then(() => 'ok', (e) => e.message);`), 'Some changes are still waiting to sync.');
    await seam(b.page, 'await sync.runFirstSync(true);');
    assert.equal(await chatIds(b.page, 'shared'), null);
    assert.ok(!existsSync(join(b.dirs.data, 'chats', 'shared.json')));
    assert.deepEqual(await rows(email, 'chats'), []);
  } finally {
    await a.app.stop();
    await b.app.stop();
  }
});

test('session tokens are kept protected; provider keys reach the service sealed and a second device signing in with the password reads them', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const a = await instance();
  const b = await instance();
  try {
    await signIn(a.page, email);
    const stored = await a.page.evaluate(`JSON.stringify(Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])))`);
    const store = JSON.parse(stored);
    const sessionKey = Object.keys(store).find((k) => /^sb-.*-auth-token$/.test(k));
    assert.match(store[sessionKey], /^lq-sealed:v1:/);
    for (const p of JSON.parse(store['lq-profiles'])) {
      assert.match(p.accessToken, /^lq-sealed:v1:/);
      assert.match(p.refreshToken, /^lq-sealed:v1:/);
    }
    assert.doesNotMatch(stored, /eyJhbGci/);

    await seam(a.page, `
      await workspace.updateSettings((s) => ({ ...s, openrouterApiKey: 'sk-or-desktop-secret' }));
      await sync.runFirstSync(true);`);
    const [row] = await rows(email, 'user_settings');
    assert.ok(row, 'the settings row exists');
    assert.doesNotMatch(JSON.stringify(row), /sk-or-desktop-secret/);

    await signIn(b.page, email);
    await seam(b.page, 'await sync.runFirstSync(true);');
    assert.equal(await seam(b.page, 'return workspace.settings().openrouterApiKey;'), 'sk-or-desktop-secret');
  } finally {
    await a.app.stop();
    await b.app.stop();
  }
});

test('deleting the account removes it at the service and leaves only the files that are not account data', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const dirs = freshHome();
  mkdirSync(join(dirs.data, 'shots'), { recursive: true });
  writeFileSync(join(dirs.data, 'dev-key.json'), '{}');
  writeFileSync(join(dirs.data, 'sidekick-log.txt'), 'log');
  writeFileSync(join(dirs.data, 'shots', 'shot-0.jpg'), 'jpg');
  const a = await instance({ dirs });
  try {
    await signIn(a.page, email);
    await commitMessages(a.page, 'mine', [{ id: 'x', role: 'user', content: 'x' }]);
    await synced(a.page, 'mine');
    assert.ok(existsSync(join(dirs.data, 'chats', 'mine.json')));

    await a.page.evaluate(`window.prompt = () => ${JSON.stringify(` ${email.toUpperCase()} `)}`);
    await a.page.click(`document.querySelector('button[title="Signed in as ${email}"]')`, 'the account button');
    await click(a.page, 'Settings');
    await click(a.page, 'Account');
    await click(a.page, 'Delete account…');
    await waitFor(async () => (await text(a.page)).includes('Remember me on this device'), { what: 'the sign-in page after deletion', timeout: 30000 });

    assert.equal(await restToken(email), undefined);
    // The page that follows writes its own live snapshot; the deleted account's chat is not in it.
    const left = readdirSync(dirs.data).sort();
    // The running copy's lock and hand-over socket belong to this run, not to the account.
    assert.deepEqual(left.filter((f) => !['live.json', '.instance.lock', '.instance.sock'].includes(f)), ['chats', 'dev-key.json', 'shots', 'sidekick-log.txt']);
    if (left.includes('live.json')) assert.ok(!readFileSync(join(dirs.data, 'live.json'), 'utf8').includes('mine'));
    assert.deepEqual(readdirSync(join(dirs.data, 'chats')), []);
    assert.deepEqual(readdirSync(join(dirs.data, 'shots')), ['shot-0.jpg']);
  } finally {
    await a.app.stop();
  }
});
