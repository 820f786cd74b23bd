// The Control Center in the real shell against the fake OpenRouter: the
// diagnostics export of a chat with an image, in a session with saved keys,
// lands in Downloads without a key or the picture; a live meter says "stalled"
// while the stream is held and stops once it goes on; switching tabs keeps the
// tab row in place; closing the window mid-stream and starting again offers
// the unfinished reply.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/display.mjs';
import { appEnv, launch, withText } from '../harness/desktop.mjs';
import { startChatShell, sendInNewChat, typeAndEnter, heldStreams, release, fillSignIn, SAVE_KEY, NO_TITLES } from '../harness/chat-shell.mjs';

const VISION_MODEL = 'google/gemini-3.8-flash';
const VENICE_KEY = 'venice-e2e-secret-key';
const ARRIVED = 'Hello from the fake OpenRouter. This';

let shell, openrouter, page, dirs, seam, reopened;

before(async () => {
  shell = await startChatShell('control-center', {
    setup: `${SAVE_KEY} ${NO_TITLES} await workspace.setSetting('apiKey', ${JSON.stringify(VENICE_KEY)}); await workspace.setSetting('model', ${JSON.stringify(VISION_MODEL)});`,
  });
  ({ openrouter, page, dirs, seam } = shell);
});

after(async () => {
  await release(openrouter).catch(() => undefined);
  await reopened?.stop();
  await shell?.stop();
});

const idle = (chatId) => waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}];`), { what: 'the chat to be idle', timeout: 60000 });
const panelText = () => page.evaluate(`document.querySelector('.control-center')?.innerText ?? ''`);
const click = (text) => page.click(withText('.control-center button', text), `the ${text} button`);

async function openPanel() {
  if (await page.evaluate(`!!document.querySelector('.control-center')`)) return;
  await page.click(`document.querySelector('button[title^="Control Center"]')`, 'the Control Center button');
  await waitFor(() => page.evaluate(`!!document.querySelector('.control-center')`), { what: 'the Control Center' });
}

/** Drops a PNG drawn in the page onto the composer, as the platform's drag and drop does. */
const dropImage = () =>
  page.evaluate(`(async () => {
    const c = document.createElement('canvas');
    c.width = 64;
    c.height = 48;
    c.getContext('2d').fillRect(0, 0, 64, 48);
    const blob = await new Promise((resolve) => c.toBlob(resolve, 'image/png'));
    const data = new DataTransfer();
    data.items.add(new File([blob], 'photo.png', { type: 'image/png' }));
    const target = document.querySelector('.composer') ?? document.body;
    for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
  })()`);

test('the diagnostics export of a chat with an image lands in Downloads with no key and no picture', async () => {
  await seam('workspace.goQuickHome();');
  await dropImage();
  await waitFor(() => page.evaluate(`document.querySelectorAll('.pending-thumb img').length === 1`), { what: 'the pending image', timeout: 30000 });
  await typeAndEnter(page, 'what is in this picture?');
  const chatId = await waitFor(() => seam('return workspace.state.activeChatId;'), { what: 'the new chat' });
  await idle(chatId);
  await openPanel();
  await click('Export diagnostics');
  await waitFor(async () => (await panelText()).includes('✓ Exported to Downloads'), { what: 'the exported notice' });

  const downloads = join(dirs.home, 'Downloads');
  const name = await waitFor(() => existsSync(downloads) && readdirSync(downloads).find((f) => f.startsWith('lumaro-quarn-cache-') && f.endsWith(`-${chatId}.json`)), { what: 'the export file' });
  const text = await waitFor(() => {
    try {
      const t = readFileSync(join(downloads, name), 'utf8');
      return JSON.parse(t) && t;
    } catch {
      return undefined; // still being written
    }
  }, { what: 'the whole export' });
  for (const secret of ['sk-or-e2e-key', VENICE_KEY, 'sk-', 'data:image']) assert.ok(!text.includes(secret), `the export holds ${secret}`);
  const doc = JSON.parse(text);
  assert.deepEqual(Object.keys(doc), ['schemaVersion', 'exportedAt', 'note', 'limitations', 'chat', 'settings', 'cache', 'lastRequest']);
  assert.deepEqual(doc.chat.messages.map((m) => [m.role, m.imageCount ?? 0]), [['user', 1], ['assistant', 0]]);
  assert.equal(doc.lastRequest.messages.at(-1).imageCount, 1);
  assert.ok(doc.cache.requestTraces.length >= 1);
});

test('a live meter says "stalled" while the provider is silent and stops once the stream goes on', async () => {
  const chatId = await sendInNewChat(page, 'go slowly [fake:hold]');
  await openPanel();
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the held stream' });
  const meters = () => page.evaluate(`[...document.querySelectorAll('.cc-live h3')].map((h) => h.textContent)`);
  await waitFor(async () => (await meters()).some((m) => /^🟢 Live( · head \d)? stalled \d+\.\ds$/.test(m)), { what: 'the stalled meter', timeout: 20000 });
  await release(openrouter);
  await idle(chatId);
  await waitFor(async () => (await meters()).join('|') === '⚪ Live idle', { what: 'the meter without the stall' });
});

test('switching tabs keeps the tab row where it was on screen', async () => {
  await openPanel();
  const rowTop = () => page.evaluate(`document.querySelector('.cc-tab-row').getBoundingClientRect().top`);
  // The row where the page puts it (not held at the bottom edge) in the middle of the visible area, the tab's body below it.
  await page.evaluate(`(() => {
    const scroller = document.querySelector('.side-panel-body');
    const row = document.querySelector('.cc-tab-row');
    const bodyTop = document.querySelector('.cc-tab-body').getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    scroller.scrollTop = bodyTop - row.offsetHeight - scroller.clientHeight / 2;
  })()`);
  for (const tab of ['🤖 Models', '⚙ Behavior', '⚡ Cache']) {
    const before = await rowTop();
    await click(tab);
    await waitFor(() => page.evaluate(`document.querySelector('.cc-tab-row button.selected').textContent === ${JSON.stringify(tab)}`), { what: `the ${tab} tab` });
    await page.evaluate('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
    const after = await rowTop();
    assert.ok(Math.abs(after - before) <= 1, `${tab}: the row moved from ${before} to ${after}`);
  }
});

function liveEntries() {
  try {
    return JSON.parse(readFileSync(join(dirs.data, 'live.json'), 'utf8')).active;
  } catch {
    return undefined; // absent, or being replaced
  }
}

test('closing the window mid-stream and starting again offers the unfinished reply', async () => {
  const chatId = await sendInNewChat(page, 'tell a story [fake:hold]');
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the held stream' });
  await waitFor(() => liveEntries()?.some((e) => e.convId === chatId && !e.committed && e.journalText?.includes(ARRIVED)), { what: 'the journal in the live snapshot', timeout: 20000 });
  page.evaluate('window.__LQ_NATIVE__.invoke("plugin:window|close"), true').catch(() => {});
  assert.equal((await shell.app.exited).code, 0);

  reopened = await launch(appEnv(shell.display, dirs, {
    LUMARO_ACCOUNT_SERVICE_URL: shell.service.url,
    LUMARO_ACCOUNT_SERVICE_KEY: shell.service.anonKey,
    LUMARO_PROVIDER_HOSTS: `openrouter=${openrouter.base}`,
  }));
  const again = reopened.main;
  // The profile keeps the session; should it be gone, the user signs in again.
  const state = await waitFor(async () => {
    const text = await again.evaluate('document.body.innerText');
    if (await again.evaluate(`!!document.querySelector('.composer-box')`)) return 'ready';
    return text.includes('Remember me on this device') ? 'sign-in' : undefined;
  }, { what: 'the main window', timeout: 30000 });
  if (state === 'sign-in') await fillSignIn(again, shell.email);
  await waitFor(async () => (await again.evaluate('document.body.innerText')).includes('⤴ Unfinished reply found'), { what: 'the recovery offer', timeout: 20000 });
  const tips = await again.evaluate(`[...document.querySelectorAll('.recovery-row span')].map((s) => s.title)`);
  assert.ok(tips.some((t) => t.startsWith(ARRIVED)), JSON.stringify(tips));
});
