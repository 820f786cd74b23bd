// The composer's layout in the real shell: the message box takes its own row;
// on a window of at most 800 px while it has the focus the mode group, the
// dictation control, the attach button and most of the top bar give way to
// "Tools", and a press on Send leaves the focus (and the on-screen keyboard)
// in the box. A box that grows publishes its growth for the empty layout.
// Two replies streaming side by side out of sight bring up the pill that
// jumps down to them. The context meter moves to a new share without laying
// the page out at each of its frames.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, heldStreams, release, typeAndEnter, NO_TITLES, SAVE_KEY } from '../harness/chat-shell.mjs';

let shell, page, seam, openrouter;

before(async () => {
  shell = await startChatShell('chat-composer', { setup: `${SAVE_KEY} ${NO_TITLES}` });
  ({ page, seam, openrouter } = shell);
});

after(() => shell?.stop());

const narrow = (width) =>
  width
    ? page.client.Emulation.setDeviceMetricsOverride({ width, height: 800, deviceScaleFactor: 1, mobile: false })
    : page.client.Emulation.clearDeviceMetricsOverride();

/** Whether each control is on screen, and where the box is. */
const layout = () =>
  page.evaluate(`(() => {
    const shown = (sel) => { const el = document.querySelector(sel); return !!el && el.getClientRects().length > 0; };
    const box = document.querySelector('.composer-box').getBoundingClientRect();
    const row = document.querySelector('.composer').getBoundingClientRect();
    return {
      tools: shown('.composer-tools'), modes: shown('.mode-group'), attach: shown('.composer-attach'), dictation: shown('.composer .dictation'),
      panels: shown('.topbar .panel-buttons'), picker: shown('.topbar .topbar-picker'),
      boxOwnRow: box.width > row.width * 0.9, boxFont: getComputedStyle(document.querySelector('.composer-box')).fontSize,
      focused: document.activeElement?.classList.contains('composer-box') ?? false,
    };
  })()`);

test('narrow: the box takes its own row; while typing the tools give way to "Tools" and Send keeps the focus in the box', async () => {
  await narrow(700);
  await waitFor(async () => (await layout()).boxOwnRow, { what: 'the narrow layout' });
  // The quick home gave the box the focus while the window was wide.
  await page.evaluate('document.activeElement.blur()');
  assert.deepEqual(await layout(), { tools: false, modes: true, attach: true, dictation: true, panels: true, picker: true, boxOwnRow: true, boxFont: '16px', focused: false });

  await page.evaluate('document.querySelector(".composer-box").focus()');
  await page.client.Input.insertText({ text: 'Hello from a phone' });
  await waitFor(async () => (await layout()).tools, { what: 'the Tools button' });
  assert.deepEqual(await layout(), { tools: true, modes: false, attach: false, dictation: false, panels: false, picker: true, boxOwnRow: true, boxFont: '16px', focused: true });

  await page.press('document.querySelector(".composer-btn.send")', 'Send');
  await waitFor(() => seam(`return workspace.activeChat()?.messages.some((m) => m.role === 'assistant');`), { what: 'the reply' });
  assert.equal((await layout()).focused, true, 'the box keeps the focus after Send');

  await page.press('document.querySelector(".composer-tools")', 'Tools');
  await waitFor(async () => !(await layout()).focused, { what: 'the box to give up the focus' });
  assert.deepEqual(await layout(), { tools: false, modes: true, attach: true, dictation: true, panels: true, picker: true, boxOwnRow: true, boxFont: '16px', focused: false });
});

test('wide: no "Tools" while typing, and the box grows with its lines and says by how much', async () => {
  await narrow(0);
  await seam('workspace.goQuickHome();');
  await page.evaluate('document.querySelector(".composer-box").focus()');
  await waitFor(async () => (await layout()).focused, { what: 'the focused box' });
  assert.equal((await layout()).tools, false);
  assert.equal((await layout()).modes, true, 'the mode group stays while typing on a wide window');
  const height = () => page.evaluate('document.querySelector(".composer-box").offsetHeight');
  // Types through the box's input event, as a keyboard would, and lets the layout settle.
  const type = (text) => page.evaluate(`(async () => {
    const box = document.querySelector('.composer-box');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, ${JSON.stringify(text)});
    box.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  })()`);
  await type('');
  const before = await height();
  // Enough lines to pass a placeholder that wraps in a narrow box, within the cap.
  await type(['one', 'two', 'three', 'four', 'five', 'six', 'seven'].join('\n'));
  await waitFor(async () => (await height()) > before, { what: 'the box to grow' });
  const growth = await page.evaluate('getComputedStyle(document.querySelector(".composer-stack")).getPropertyValue("--empty-composer-growth").trim()');
  assert.equal(growth, `${(await height()) - before}px`);
});

test('two replies streaming out of sight: the pill shows and jumps down to them', async () => {
  const messages = Array.from({ length: 12 }, (_, i) => ({
    id: `d-${i}`, role: i % 2 ? 'assistant' : 'user', content: `Message ${i}\n\n${'A line of text that fills the column. '.repeat(14)}`,
  }));
  await seam(`
    await workspace.commitConversation(${JSON.stringify({ id: 'duo', title: 'duo', mode: 'dual', folderId: 'duo-f', messages, createdAt: 1, updatedAt: 1 })});
    workspace.set({ folders: [...workspace.state.folders, { id: 'duo-f', name: 'Duo', collapsed: false, createdAt: 1 }] });
    workspace.selectChat('duo');
  `);
  await waitFor(() => page.evaluate(`[...document.querySelectorAll('.msg')].some((m) => m.textContent.includes('Message 11'))`), { what: 'the dual chat' });
  await typeAndEnter(page, 'First [fake:hold]');
  await typeAndEnter(page, 'Second [fake:hold]');
  await waitFor(async () => (await heldStreams(openrouter)) === 2, { what: 'both heads streaming' });
  const pill = () => page.evaluate(`!!document.querySelector('.dual-pill')`);
  await waitFor(() => page.evaluate(`!!document.querySelector('.dual-columns') || !!document.querySelector('[class*=dual]')`), { what: 'the pair drawn' });
  assert.equal(await pill(), false, 'no pill at the bottom');
  await page.evaluate(`(() => { const t = document.querySelector('.transcript'); t.scrollTop = 0; t.dispatchEvent(new Event('scroll')); })()`);
  await waitFor(pill, { what: 'the pill' });
  assert.equal(await page.evaluate(`document.querySelector('.dual-pill').textContent`), '⚡ 2 replies streaming');
  await page.click(`document.querySelector('.dual-pill')`, 'the pill');
  await waitFor(async () => !(await pill()), { what: 'the pill gone after the jump' });
  assert.ok(await page.evaluate(`(() => { const t = document.querySelector('.transcript'); return t.scrollHeight - t.scrollTop - t.clientHeight < 80; })()`));
  await release(openrouter);
  await waitFor(() => seam(`return !(workspace.state.generations.duo ?? []).length;`), { what: 'both replies stored' });
});

test('the context meter moves to a new share without laying the page out at each of its frames', async () => {
  const messages = Array.from({ length: 4 }, (_, i) => ({ id: `cm-${i}`, role: i % 2 ? 'assistant' : 'user', content: `Turn ${i}: ${'some words of the chat '.repeat(20)}` }));
  const windowOf = (tokens) => `
    const model = workspace.state.conversations.find((c) => c.id === 'meter').model ?? workspace.state.settings.model;
    workspace.set({ liveModels: [...workspace.state.liveModels.filter((m) => m.id !== model), { id: model, name: model, description: '', contextTokens: ${tokens} }] });`;
  await seam(`
    await workspace.commitConversation(${JSON.stringify({ id: 'meter', title: 'meter', mode: 'single', folderId: 'meter-f', messages, createdAt: 1, updatedAt: 1 })});
    workspace.set({ folders: [...workspace.state.folders, { id: 'meter-f', name: 'Meter', collapsed: false, createdAt: 1 }] });
    workspace.selectChat('meter');
    ${windowOf(4000)}
  `);
  const fill = `document.querySelector('.context-meter-fill')`;
  const settled = () => page.evaluate(`!!${fill} && ${fill}.getAnimations().length === 0`);
  await waitFor(settled, { what: 'the meter drawn and still' });
  const share = () => page.evaluate(`Number(document.querySelector('.context-meter').getAttribute('aria-valuenow'))`);
  const before = await share();

  await page.client.Performance.enable();
  const layouts = async () => (await page.client.Performance.getMetrics()).metrics.find((m) => m.name === 'LayoutCount').value;
  await page.evaluate(`window.__meterMoved = false; ${fill}.addEventListener('transitionend', () => (window.__meterMoved = true), { once: true })`);
  const from = await layouts();
  await seam(windowOf(1000));
  await waitFor(() => page.evaluate('window.__meterMoved'), { what: 'the meter at its new share' });
  const laidOut = (await layouts()) - from;
  await page.client.Performance.disable();

  assert.ok((await share()) > before, 'the meter shows the larger share');
  // The commit that brings the new share may lay the page out once; a fill that is sized, not scaled, lays it out at every frame of its move.
  assert.ok(laidOut <= 2, `laid out ${laidOut} times while the meter moved`);
});
