// The main window in the real shell at the sizes users have: the message box
// keeps a writing width and a height that follows its text, in the quick home
// and in a chat, while a reply streams and after it; a click in the model
// picker that Settings opened leaves Settings open; opening a chat closes the
// Denoise screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, heldStreams, release, typeAndEnter, NO_TITLES, SAVE_KEY } from '../harness/chat-shell.mjs';

let shell, page, seam, openrouter;

before(async () => {
  shell = await startChatShell('screen-fit', { setup: `${SAVE_KEY} ${NO_TITLES}` });
  ({ page, seam, openrouter } = shell);
});

after(() => shell?.stop());

const resize = (width, height) => page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });

/** The box's size against the composer's, and the window's height, once two frames have passed. */
const boxFit = () =>
  page.evaluate(`(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = document.querySelector('.composer-box').getBoundingClientRect();
    const row = document.querySelector('.composer').getBoundingClientRect();
    return { width: Math.round(box.width), rowWidth: Math.round(row.width), height: Math.round(box.height), viewport: innerHeight };
  })()`);

const SIZES = [[720, 520], [800, 600], [1280, 800], [1600, 1000]];

/** At every size: the box has most of the composer's width and, empty, the height of a line or two. */
async function assertFits(where) {
  for (const [w, h] of SIZES) {
    await resize(w, h);
    await waitFor(async () => (await boxFit()).viewport === h, { what: `the ${w}×${h} window` });
    const fit = await boxFit();
    assert.ok(fit.width >= fit.rowWidth * 0.9, `${where} at ${w}×${h}: the box is ${fit.width} px wide in a ${fit.rowWidth} px composer`);
    assert.ok(fit.height <= 70, `${where} at ${w}×${h}: the empty box is ${fit.height} px high`);
  }
}

test('the message box keeps its width and its height in the quick home, while a reply streams and after', async () => {
  await seam('workspace.goQuickHome();');
  await waitFor(() => page.evaluate('document.querySelector(".composer-box")?.value === ""'), { what: 'the quick home' });
  await assertFits('the quick home');

  await resize(1600, 1000);
  await typeAndEnter(page, 'Tell me a long story [fake:hold]');
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the reply streaming' });
  await waitFor(() => page.evaluate('!!document.querySelector(".composer-btn.stop")'), { what: 'the Stop button' });
  await assertFits('a streaming chat');

  await release(openrouter);
  await waitFor(() => page.evaluate('!document.querySelector(".composer-btn.stop")'), { what: 'the reply to end' });
  await assertFits('the chat after the reply');

  // Lines make it grow; clearing them brings it back down.
  await resize(1600, 1000);
  const idle = (await boxFit()).height;
  const type = (text) => page.evaluate(`(() => {
    const box = document.querySelector('.composer-box');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, ${JSON.stringify(text)});
    box.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
  await type('one\ntwo\nthree\nfour');
  await waitFor(async () => (await boxFit()).height > idle + 40, { what: 'the box to grow' });
  await type('');
  await waitFor(async () => (await boxFit()).height === idle, { what: 'the box to come back down' });
});

test('on a tall window a click in the model picker Settings opened keeps Settings open', async () => {
  await resize(1920, 1040);
  await seam('workspace.setSettingsOpen(true);');
  await waitFor(() => page.evaluate('!!document.querySelector(".settings-dialog .mp-root button")'), { what: 'the default-model picker' });
  await page.click('document.querySelector(".settings-dialog .mp-root button")', 'the default-model picker');
  await waitFor(() => page.evaluate('!!document.querySelector(".mp-search")'), { what: 'the model search box' });
  const { x, y, outside } = await page.evaluate(`(() => {
    const r = document.querySelector('.mp-search').getBoundingClientRect();
    const d = document.querySelector('.settings-dialog').getBoundingClientRect();
    return { x: r.x + 10, y: r.y + r.height / 2, outside: r.y + r.height / 2 < d.top };
  })()`);
  assert.ok(outside, 'the search box reaches above the dialog on this window');
  for (const type of ['mousePressed', 'mouseReleased']) await page.client.Input.dispatchMouseEvent({ type, x, y, button: 'left', clickCount: 1 });
  await page.client.Input.insertText({ text: 'glm' });
  assert.equal(await seam('return workspace.state.settingsOpen;'), true);
  assert.equal(await page.evaluate('document.querySelector(".mp-search").value'), 'glm');
  // A press on the backdrop itself still closes it.
  for (const type of ['mousePressed', 'mouseReleased']) await page.client.Input.dispatchMouseEvent({ type, x: 3, y: 1030, button: 'left', clickCount: 1 });
  await waitFor(() => seam('return !workspace.state.settingsOpen;'), { what: 'Settings closed by its backdrop' });
});

test('opening a chat while Denoise shows closes Denoise', async () => {
  await resize(1600, 1000);
  const chatId = await seam('return workspace.state.conversations.find((c) => c.quick)?.id;');
  assert.ok(chatId, 'the quick chat of the first test');
  await seam(`workspace.switchMainView('denoise');`);
  await waitFor(() => page.evaluate('!document.querySelector(".composer-box")'), { what: 'the Denoise screen' });
  await seam(`workspace.openChat(${JSON.stringify(chatId)});`);
  await waitFor(() => page.evaluate('!!document.querySelector(".composer-box")'), { what: 'the chat view' });
  assert.equal(await seam('return workspace.state.mainView;'), 'dual');
});

test('the undo toast stands above the composer, clear of its buttons', async () => {
  await resize(800, 600);
  await seam(`workspace.set({ quickUndo: { before: workspace.activeChat(), after: workspace.activeChat(), label: 'Moved to Archive' } });`);
  await waitFor(() => page.evaluate('!!document.querySelector(".toast")'), { what: 'the undo toast' });
  const [toast, composer] = await page.evaluate(`['.toast', '.composer'].map((s) => document.querySelector(s).getBoundingClientRect().toJSON())`);
  assert.ok(toast.bottom <= composer.top, `the toast ends at ${toast.bottom}, the composer starts at ${composer.top}`);
  await seam('workspace.dismissUndo();');
});
