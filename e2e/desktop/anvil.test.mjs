// The Anvil in the real shell on two screens (1920x1080
// and 1366x768 side by side): "◈" in the artifacts panel opens it maximised on
// the screen without the main window, or at 80 % on a remembered first screen;
// its panels follow the main window both ways, and it makes no bridge call.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { run, waitFor } from '../harness/display.mjs';
import { NO_TITLES, SAVE_KEY, sendInNewChat, startChatShell } from '../harness/chat-shell.mjs';

const TITLE = 'Lumaro Quarn — Anvil';
// xdotool reads window names through the C library's locale: without a UTF-8
// one (a user started through su -l, runuser or cron has no LANG) the "—" in
// the title never matches, so the search names its locale itself.
const utf8 = (env) => ({ ...env, LC_ALL: 'C.UTF-8' });
const FULL = 'The Anvil is full — close a panel there first.';

const artifacts = Array.from({ length: 10 }, (_, i) => ({ id: `a${i + 1}`, name: `Doc ${i + 1}`, content: `Body of doc ${i + 1}.`, scope: 'ondemand' }));

// Counts the web channel's method calls (type 6), which every bridge call is;
// the hook is in place before any script of the document runs.
const COUNT_BRIDGE_CALLS = `(() => {
  window.__bridgeCalls = 0;
  const hook = (t) => {
    if (!t || t.__counted) return;
    const send = t.send.bind(t);
    t.send = (data) => { try { if (JSON.parse(data).type === 6) window.__bridgeCalls += 1; } catch {} send(data); };
    t.__counted = true;
  };
  if (window.qt) hook(window.qt.webChannelTransport);
  else {
    let qt;
    Object.defineProperty(window, 'qt', { configurable: true, get: () => qt, set: (v) => { qt = v; hook(v?.webChannelTransport); } });
  }
})()`;

let shell, page, seam, anvil;

const anvilWindow = async () => {
  const labels = (await page.invoke('plugin:window|get_all_windows')).value;
  return labels.includes('anvil');
};
const windowValue = async (command) => (await page.invoke(`plugin:window|${command}`, { label: 'anvil' })).value;
const anvilText = () => anvil.evaluate('document.body?.innerText ?? ""');

async function sendToAnvil(id) {
  await page.click(`document.querySelector('.artifact-row[data-artifact="${id}"] .artifact-name')`, `the row of ${id}`);
  await waitFor(() => page.evaluate(`!!document.querySelector('.artifact-row.selected[data-artifact="${id}"]')`), { what: `${id} selected` });
  await page.click(`document.querySelector('button[title^="Send to the Anvil"]')`, 'Send to the Anvil');
}

before(async () => {
  // Started as su -l, runuser or cron start it: with no locale at all, the
  // Anvil's "—" must still reach the window manager intact.
  shell = await startChatShell('anvil', {
    setup: `${SAVE_KEY} ${NO_TITLES}`,
    display: { windowManager: true, outputs: ['1920x1080', '1366x768'] },
    env: { LANG: undefined, LANGUAGE: undefined, LC_ALL: undefined, LC_CTYPE: undefined },
  });
  ({ page, seam } = shell);
  const chatId = await sendInNewChat(page, 'Hello.');
  await seam(`await workspace.patchConversation(${JSON.stringify(chatId)}, { artifacts: ${JSON.stringify(artifacts)} });`);
  await seam(`workspace.setSidePanel('artifacts');`);
  await waitFor(() => page.evaluate('document.querySelectorAll(".artifact-row").length === 10'), { what: 'the artifacts panel' });
});

after(() => shell?.stop());

test('"◈" opens the Anvil maximised on the screen that does not hold the main window', async () => {
  const main = await page.invoke('plugin:window|current_monitor');
  assert.equal(main.value.position.x, 0, 'the main window is on the first screen');
  await sendToAnvil('a1');
  anvil = await shell.app.page('anvil');
  // A new web window can take a while on a loaded machine.
  const slow = { timeout: 60000 };
  await waitFor(() => run('xdotool', ['search', '--onlyvisible', '--name', `^${TITLE}$`], utf8(shell.display.env)).trim(), { ...slow, what: `the window "${TITLE}"` });
  await waitFor(async () => (await windowValue('is_maximized')) === true, { ...slow, what: 'the Anvil maximised' });
  const monitor = await windowValue('current_monitor');
  assert.deepEqual([monitor.position.x, monitor.size.width], [1920, 1366]);
  await waitFor(async () => (await anvilText()).includes('Body of doc 1.'), { ...slow, what: 'the panel on the Anvil' });
});

test('the same artifact replaces its panel; a tenth on a full grid is refused', async () => {
  for (let n = 2; n <= 9; n += 1) await sendToAnvil(`a${n}`);
  await waitFor(async () => (await anvilText()).includes('9/9 cells · 9 panels'), { what: 'nine panels' });
  await seam(`await workspace.patchConversation(workspace.state.activeChatId, { artifacts: workspace.activeChat().artifacts.map((a) => a.id === 'a1' ? { ...a, content: 'Revised body.' } : a) });`);
  await sendToAnvil('a1');
  await waitFor(async () => (await anvilText()).includes('Revised body.'), { what: 'the replaced panel' });
  const text = await anvilText();
  assert.ok(!text.includes('Body of doc 1.'));
  assert.ok(text.includes('9/9 cells · 9 panels'));
  await sendToAnvil('a10');
  await waitFor(async () => (await page.evaluate('document.body.innerText')).includes(FULL), { what: 'the full notice' });
  assert.ok(!(await anvilText()).includes('Body of doc 10.'));
});

test('✕ in the Anvil removes the panel in the main window', async () => {
  await anvil.click(`document.querySelectorAll('button[title="Remove this panel"]')[1]`, 'the second panel\'s ✕');
  await waitFor(async () => (await anvilText()).includes('8/9 cells · 8 panels'), { what: 'the panel gone' });
  const stored = await page.evaluate(`JSON.parse(localStorage.getItem('lumaro.anvil.state')).panels.map((p) => p.id)`);
  assert.equal(stored.length, 8);
  assert.ok(!stored.includes('art:a2'));
});

test('the Anvil page makes no bridge call', async () => {
  await anvil.client.Page.enable();
  await anvil.client.Page.addScriptToEvaluateOnNewDocument({ source: COUNT_BRIDGE_CALLS });
  await anvil.evaluate('location.reload(), true');
  await waitFor(() => anvil.evaluate('document.readyState === "complete" && document.body.innerText.includes("8/9 cells")').catch(() => false),
    { what: 'the reloaded Anvil' });
  // The hook works: a call made on purpose is counted, none before it.
  assert.equal(await anvil.evaluate('window.__bridgeCalls'), 0);
  await anvil.evaluate('window.__LQ_NATIVE__.invoke("data_dir").catch(() => null)');
  assert.equal(await anvil.evaluate('window.__bridgeCalls'), 1);
});

test('with the first screen remembered the Anvil opens there at 80 %, centred, not maximised', async () => {
  await page.invoke('plugin:window|close', { label: 'anvil' });
  await waitFor(async () => !(await anvilWindow()) || (await windowValue('is_visible')) === false, { what: 'the Anvil closed' });
  const first = (await page.invoke('plugin:window|available_monitors')).value.find((m) => m.position.x === 0);
  await page.evaluate(`localStorage.setItem('lumaro.anvil.screen', ${JSON.stringify(first.name || '0,0')}), true`);
  await sendToAnvil('a3');
  await waitFor(async () => (await anvilWindow()) && (await windowValue('is_visible')) === true, { timeout: 60000, what: 'the Anvil again' });
  const placed = async () => {
    const [size, pos, maximized] = await Promise.all(['inner_size', 'outer_position', 'is_maximized'].map(windowValue));
    return { size: [size.width, size.height], pos: [pos.x, pos.y], maximized };
  };
  const want = { size: [1536, 864], pos: [192, 108], maximized: false };
  await waitFor(async () => JSON.stringify(await placed()) === JSON.stringify(want), { timeout: 60000, what: 'the Anvil at 80 % of the first screen' }).catch(() => {});
  assert.deepEqual(await placed(), want);
});
