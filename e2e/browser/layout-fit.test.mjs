// Screens that must fit the window in browser mode at the small and the large
// size: the artifacts page's document column and the composer's Swarm menu.
// Set LQ_SCREENSHOTS to a folder to keep a picture of each.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSite } from '../harness/browser.mjs';
import { signedInPage, seam, PASSWORD } from '../harness/signed-in.mjs';

const SIZES = [{ width: 800, height: 600 }, { width: 1600, height: 1000 }];

let browser, service, site, harness;
before(async () => {
  harness = await startSite();
  ({ browser, service, site } = harness);
});
after(() => harness?.stop());

let count = 0;
const newEmail = () => `fit${++count}-${Date.now()}@example.test`;

async function picture(page, name) {
  if (process.env.LQ_SCREENSHOTS) await page.screenshot({ path: join(process.env.LQ_SCREENSHOTS, `${name}.png`) });
}

/** Elements matching `selector` whose box leaves the box of `within`, or whose content is wider than they are. */
const misfits = (page, selector, within) =>
  page.evaluate(([selector, within]) => {
    const out = [];
    for (const el of document.querySelectorAll(selector)) {
      const box = el.getBoundingClientRect();
      const frame = within === 'window' ? { left: 0, top: 0, right: innerWidth, bottom: innerHeight } : el.closest(within).getBoundingClientRect();
      const label = `${el.className}: ${(el.textContent ?? '').slice(0, 30)}`;
      if (box.left < frame.left - 0.5 || box.right > frame.right + 0.5) out.push(`${label} outside [${Math.round(box.left)}, ${Math.round(box.right)}] of [${Math.round(frame.left)}, ${Math.round(frame.right)}]`);
      if (el.scrollWidth > el.clientWidth + 1) out.push(`${label} scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`);
    }
    return out;
  }, [selector, within]);

const LONG = 'A_very_long_document_name_without_any_spaces_that_runs_on_and_on_and_on_and_on.md';

test('the artifacts page: the document column never scrolls sideways and keeps its cards whole', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  for (const size of SIZES) {
    const { context, page } = await signedInPage(browser, site, email, { contextOptions: { viewport: size } });
    await seam(page, `
      const now = Date.now();
      const artifacts = [
        { id: 'a1', name: arg, content: 'x'.repeat(400), scope: 'ondemand', updatedAt: now },
        { id: 'a2', name: 'Short notes', content: 'Plain words here. '.repeat(30), scope: 'ondemand', collections: ['A rather long collection name'], updatedAt: now },
      ];
      const chat = { id: 'lib', title: 'Library', mode: 'single', library: true, createdAt: now, updatedAt: now, messages: [], artifacts };
      // The account already holds this chat from the size before, and its pull may have landed.
      workspace.setChats([chat, ...workspace.chats().filter((c) => c.id !== chat.id)]);
      await workspace.saveChat(chat);
      workspace.switchMainView('artifacts');
    `, LONG);
    await page.locator('.library-row').nth(1).waitFor();
    await page.locator('.library-row').first().click();
    await page.locator('.library-doc').waitFor();
    await picture(page, `artifacts-${size.width}x${size.height}`);
    assert.deepEqual(await misfits(page, '.library-left', 'window'), [], `at ${size.width}x${size.height}`);
    assert.deepEqual(await misfits(page, '.library-row', '.library-left'), [], `at ${size.width}x${size.height}`);
    await context.close();
  }
});

test('the Swarm menu stays inside the window and its "?" buttons show whole', async () => {
  const email = newEmail();
  await service.createUser(email, PASSWORD);
  for (const size of SIZES) {
    const { context, page } = await signedInPage(browser, site, email, { contextOptions: { viewport: size } });
    await seam(page, `
      const now = Date.now();
      const chat = { id: 'swarm-chat', title: 'Swarm', mode: 'single', createdAt: now, updatedAt: now, messages: [] };
      // The account already holds this chat from the size before, and its pull may have landed.
      workspace.setChats([chat, ...workspace.chats().filter((c) => c.id !== chat.id)]);
      await workspace.saveChat(chat);
      workspace.selectChat(chat.id);
    `);
    await page.locator('.swarm-btn').click();
    await page.locator('.swarm-menu').waitFor();
    await picture(page, `swarm-${size.width}x${size.height}`);
    const where = `at ${size.width}x${size.height}`;
    assert.deepEqual(await misfits(page, '.swarm-menu', 'window'), [], where);
    assert.deepEqual(await misfits(page, '.swarm-help', '.swarm-menu'), [], where);
    const helps = await page.evaluate(() => [...document.querySelectorAll('.swarm-help')].map((b) => {
      const r = b.getBoundingClientRect();
      return Math.abs(r.width - r.height) < 1 && b.scrollHeight <= b.clientHeight + 1;
    }));
    assert.ok(helps.length > 0 && helps.every(Boolean), `${where}: round "?" buttons with their mark inside`);
    await context.close();
  }
});
