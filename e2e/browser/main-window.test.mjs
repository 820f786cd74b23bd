// The main window in browser mode against the local account service: the
// quick home, renames and pins and what they send, deleting, the quick-chat
// undo seen from a second device, and archiving under a fake clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSite } from '../harness/browser.mjs';
import { signedInPage, seam, PASSWORD } from '../harness/signed-in.mjs';
import { waitFor } from '../harness/display.mjs';

const H = 3_600_000;

let browser, service, site, harness;
before(async () => {
  harness = await startSite();
  ({ browser, service, site } = harness);
});
after(() => harness?.stop());

let count = 0;
const newEmail = () => `frame${++count}-${Date.now()}@example.test`;



const quickChat = (id, title, updatedAt) => ({
  id, title, mode: 'single', quick: true, quickSeq: 1, createdAt: updatedAt, updatedAt,
  messages: [{ id: `${id}-m`, role: 'user', content: `question ${title}` }],
});

/** Stored and pushed by a full synchronisation, so no scheduled push is left behind. */
async function seedSynced(page, chats) {
  await seam(page, 'workspace.setChats([...arg, ...workspace.chats()]); for (const c of arg) await workspace.saveChat(c); await sync.runFirstSync(true);', chats);
  for (const c of chats) {
    await waitFor(() => seam(page, 'return workspace.remoteStatus(arg)?.status === "synced";', c.id), { what: `${c.id} synced`, timeout: 20_000 });
  }
}

async function serviceRows(token, table, id) {
  const res = await fetch(`${service.url}/rest/v1/${table}?select=*&id=eq.${encodeURIComponent(id)}`, {
    headers: { apikey: service.anonKey, Authorization: `Bearer ${token}` },
  });
  return res.json();
}

/** Chat writes the page sends to the account service, with the time they left. */
function chatWrites(page) {
  const writes = [];
  page.on('request', (request) => {
    if (!['POST', 'PATCH'].includes(request.method()) || !new URL(request.url()).pathname.endsWith('/rest/v1/chats')) return;
    writes.push({ at: Date.now(), text: `${request.url()} ${request.postData() ?? ''}` });
  });
  return { mentioning: (id) => writes.filter((w) => w.text.includes(id)) };
}

const storedChat = (page, id) =>
  page.evaluate(
    (chatId) =>
      new Promise((resolve) => {
        const open = indexedDB.open('pellin3');
        open.onsuccess = () => {
          const get = open.result.transaction('chats').objectStore('chats').get(chatId);
          get.onsuccess = () => resolve(get.result ?? null);
        };
      }),
    id,
  );

test('sign-up lands on the quick home with its texts, and the shell label is gone', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${site.url}/`);
  await page.getByRole('button', { name: 'Create an account' }).click();
  await page.getByLabel('Email').fill(newEmail());
  await page.getByLabel('Password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('heading', { name: 'What can I help with?' }).waitFor({ timeout: 20_000 });
  for (const text of ['Ask a quick question. Pick it up later if you need to.', 'Daily Quick Chats', 'Your questions will appear here.', 'build 918']) {
    assert.ok(await page.getByText(text, { exact: true }).isVisible(), text);
  }
  assert.equal(await page.getByText('Browser', { exact: true }).count(), 0);
  assert.equal(await page.getByRole('region', { name: 'Quick Chat history' }).count(), 1);
  // Buttons and fields use the interface font, not the browser's serif default.
  const fonts = await page.evaluate(() => [...document.querySelectorAll('button')].map((b) => getComputedStyle(b).fontFamily));
  assert.ok(fonts.every((f) => f.includes('Segoe UI')), fonts.join(' | '));

  // The diagnostics overlay follows the address fragment.
  await page.evaluate(() => (location.hash = 'debug=1'));
  await page.getByText('build 918 · mode:single · gens:0 · pairs:0 · fc:true').waitFor();
  await page.evaluate(() => (location.hash = ''));
  await page.getByText('build 918 · mode:single').waitFor({ state: 'detached' });
  await context.close();
});

test('leaving asks first while a reply is queued, and not once none is', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const { context, page } = await signedInPage(browser, site, email);
  await page.getByRole('button', { name: 'DuveZoviz' }).click();
  await seam(page, 'workspace.setGenerations("c1", [{ id: "g1", status: "queued" }]);');
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.type());
    void d.dismiss();
  });
  await page.close({ runBeforeUnload: true });
  await waitFor(() => dialogs.length === 1, { what: 'the leave question' });
  assert.equal(dialogs[0], 'beforeunload');
  assert.equal(page.isClosed(), false);
  await seam(page, 'workspace.setGenerations("c1", []);');
  await page.close({ runBeforeUnload: true });
  await waitFor(() => page.isClosed(), { what: 'the page closed' });
  assert.deepEqual(dialogs, ['beforeunload']);
  await context.close();
});

test('a rename by double-click is a new version and is pushed; a pin of a quick chat is pushed about 2.5 s later', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const { context, page } = await signedInPage(browser, site, email);
  await seam(page, 'await workspace.commitFolders([{ id: "w1", name: "Stories", collapsed: false, createdAt: 1 }]);');
  await seedSynced(page, [
    { id: 'ord1', title: 'Old title', mode: 'single', folderId: 'w1', createdAt: 1, updatedAt: 1, messages: [{ id: 'o-m', role: 'user', content: 'hi' }] },
    quickChat('quick1', 'Quick one', Date.now()),
  ]);
  const before = await storedChat(page, 'ord1');
  const writes = chatWrites(page);

  await page.getByRole('button', { name: 'DuveZoviz' }).click();
  await page.locator('.sidebar').getByText('Old title', { exact: true }).dblclick();
  await page.getByLabel('Chat title').fill('New title');
  await page.getByLabel('Chat title').press('Enter');
  await waitFor(async () => (await storedChat(page, 'ord1'))?.title === 'New title', { what: 'the renamed file' });
  assert.ok((await storedChat(page, 'ord1')).updatedAt > before.updatedAt, 'the rename stamps the chat');
  // Pushed, so a newer edit on another device cannot undo the rename.
  await waitFor(() => writes.mentioning('ord1').length > 0, { what: 'the rename pushed', timeout: 20_000 });

  await page.getByRole('button', { name: 'Quick chat' }).first().click();
  await page.getByRole('button', { name: 'Chat actions for Quick one' }).click();
  const pinnedAt = Date.now();
  await page.getByRole('group', { name: 'Chat actions' }).getByRole('button', { name: 'Pin to top' }).click();
  await waitFor(() => writes.mentioning('quick1').length > 0, { what: 'the pin pushed', timeout: 20_000 });
  const delay = writes.mentioning('quick1')[0].at - pinnedAt;
  assert.ok(delay >= 2_000, `pushed ${delay} ms after the pin`);
  await context.close();
});

test('deleting a quick chat one second after pinning it leaves a tombstone, and no chat row comes back', async () => {
  const email = newEmail();
  const { access_token: token } = await service.createUser(email, PASSWORD);
  const { context, page } = await signedInPage(browser, site, email);
  await seedSynced(page, [quickChat('doomed', 'Doomed', Date.now())]);
  assert.equal((await serviceRows(token, 'chats', 'doomed')).length, 1);

  await page.getByRole('button', { name: 'Chat actions for Doomed' }).click();
  await page.getByRole('group', { name: 'Chat actions' }).getByRole('button', { name: 'Pin to top' }).click();
  await new Promise((r) => setTimeout(r, 1_000));
  await page.getByRole('button', { name: 'Chat actions for Doomed' }).click();
  await page.getByRole('group', { name: 'Chat actions' }).getByRole('button', { name: 'Delete', exact: true }).click();
  const dialog = page.getByRole('alertdialog', { name: 'Delete “Doomed”?' });
  assert.ok(await dialog.getByText('This can’t be undone.').isVisible());
  await dialog.getByRole('button', { name: 'Delete', exact: true }).click();

  await waitFor(async () => (await serviceRows(token, 'deleted_chats', 'doomed')).length === 1, { what: 'the tombstone' });
  // Past the pin's push time, and through a full synchronisation, the chat stays gone.
  await seam(page, 'await new Promise((r) => setTimeout(r, 3000)); await sync.runFirstSync(true);');
  assert.deepEqual(await serviceRows(token, 'chats', 'doomed'), []);
  assert.equal(await storedChat(page, 'doomed'), null);
  assert.equal(await seam(page, 'return workspace.chats().some((c) => c.id === "doomed");'), false);
  await context.close();
});

test('two windows on one account see a move of a quick chat and its undo', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const a = await signedInPage(browser, site, email);
  await seam(a.page, 'await workspace.commitFolders([{ id: "w9", name: "Moved here", collapsed: false, createdAt: 1 }]);');
  await seedSynced(a.page, [quickChat('mover', 'Mover', Date.now())]);
  const b = await signedInPage(browser, site, email);
  const onB = (body) => seam(b.page, `await sync.runFirstSync(true); ${body}`);
  await waitFor(() => onB('return workspace.chats().find((c) => c.id === "mover")?.quick === true;'), { what: 'B has the quick chat' });

  await a.page.getByRole('button', { name: 'Chat actions for Mover' }).click();
  await a.page.getByLabel('Move to DuveZoviz').selectOption('w9');
  await a.page.getByRole('status').getByText('Moved to DuveZoviz').waitFor();
  await waitFor(() => onB('const c = workspace.chats().find((c) => c.id === "mover"); return c?.folderId === "w9" && !c.quick;'), {
    what: 'B sees the move', timeout: 20_000,
  });

  await a.page.getByRole('status').getByRole('button', { name: 'Undo', exact: true }).click();
  await a.page.getByText('Mover', { exact: true }).waitFor();
  await waitFor(() => onB('const c = workspace.chats().find((c) => c.id === "mover"); return c?.quick === true && c.folderId === undefined;'), {
    what: 'B sees the undo', timeout: 20_000,
  });
  await a.context.close();
  await b.context.close();
});

test('with a fake clock: of eleven quick chats the oldest archives at once, an idle one at 24 h unless it is open', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const start = Date.UTC(2026, 5, 1, 12);
  const { context, page } = await signedInPage(browser, site, email, { clock: start });
  const chats = Array.from({ length: 10 }, (_, i) => quickChat(`q${i}`, `Question ${i}`, start - (i + 1) * 60_000));
  chats[0] = quickChat('idle', 'Nearly idle', start - 24 * H + 30_000);
  await seam(page, 'workspace.setChats(arg); for (const c of arg) await workspace.saveChat(c);', [...chats, quickChat('oldest', 'Oldest', start - 24 * H + 10_000)]);
  await page.clock.runFor(1_000);
  await waitFor(() => seam(page, 'return workspace.chats().find((c) => c.id === "oldest")?.archived === true;'), { what: 'the eleventh archived' });
  await page.getByRole('button', { name: 'Archive (1) — show archived quick chats' }).waitFor();

  await page.getByText('Nearly idle', { exact: true }).click();
  await page.clock.runFor(60_000);
  assert.equal(await seam(page, 'return workspace.chats().find((c) => c.id === "idle").archived ?? false;'), false);
  await page.getByRole('button', { name: 'Chat actions for Nearly idle' }).click();
  await page.getByText('Archive paused while open or generating').waitFor();
  // The backdrop behind the menu closes it.
  await page.mouse.click(600, 5);
  assert.equal(await page.getByRole('group', { name: 'Chat actions' }).count(), 0);

  await page.getByRole('button', { name: 'Quick chat' }).first().click();
  await page.clock.runFor(1_000);
  await waitFor(() => seam(page, 'return workspace.chats().find((c) => c.id === "idle").archived === true;'), { what: 'the idle one archived' });
  assert.equal(await seam(page, 'return workspace.chats().filter((c) => c.archived).length;'), 2);
  await context.close();
});

/** Dispatches a one-finger touch sequence at the given points, the way a finger moves. */
const touch = (page, points, target = 'body') =>
  page.evaluate(
    ([pts, selector]) => {
      const el = document.querySelector(selector);
      const at = ([x, y]) => new Touch({ identifier: 1, target: el, clientX: x, clientY: y });
      const fire = (type, p, active) =>
        el.dispatchEvent(new TouchEvent(type, { bubbles: true, cancelable: true, touches: active ? [at(p)] : [], changedTouches: [at(p)] }));
      fire('touchstart', pts[0], true);
      for (const p of pts.slice(1)) fire('touchmove', p, true);
      fire('touchend', pts[pts.length - 1], false);
    },
    [points, target],
  );

test('on a narrow touch screen: the menu button and an edge swipe open the sidebar, a left swipe closes it, a long press opens a row menu', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  const { context, page } = await signedInPage(browser, site, email, { contextOptions: { viewport: { width: 400, height: 800 }, hasTouch: true } });
  await seedSynced(page, [quickChat('held', 'Held', Date.now())]);
  const open = () => page.evaluate(() => document.querySelector('.app').classList.contains('sidebar-open'));

  await page.getByRole('button', { name: 'Open chats' }).click();
  assert.equal(await open(), true);
  await touch(page, [[250, 300], [230, 302], [170, 305]]);
  assert.equal(await open(), false);
  // From 100 px the same swipe does nothing; from 30 px it opens the sidebar.
  await touch(page, [[100, 300], [120, 302], [170, 305]]);
  assert.equal(await open(), false);
  await touch(page, [[30, 300], [50, 302], [100, 305]]);
  assert.equal(await open(), true);

  await page.evaluate(() => {
    const row = document.querySelector('.chat-row');
    const r = row.getBoundingClientRect();
    const t = new Touch({ identifier: 2, target: row, clientX: r.left + 20, clientY: r.top + 5 });
    row.dispatchEvent(new TouchEvent('touchstart', { bubbles: true, touches: [t], changedTouches: [t] }));
  });
  await page.getByRole('group', { name: 'Chat actions' }).waitFor();
  await context.close();
});
