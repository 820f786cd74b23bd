// The main window by keyboard alone, in the real shell: key events only, no
// clicks, from signing in to opening another chat from the sidebar, sending,
// stopping, Settings, the model list, a chat's menu and a side panel; what a
// screen reader is given (names, headings, the live region of a finished
// reply); and axe-core on the main screens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch } from '../harness/desktop.mjs';
import { PASSWORD, SAVE_KEY, NO_TITLES, heldStreams, release, seamOf, turnOnSeams } from '../harness/chat-shell.mjs';
import { axeViolations } from '../harness/accessibility.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';
import { startFake } from '../../tools/fakes/providers/test-helpers.mjs';

let display, service, openrouter, app, page, seam;

const KEYS = {
  Tab: 9, Enter: 13, Escape: 27, ' ': 32, ArrowUp: 38, ArrowDown: 40,
};

/** One press of `key`, as the keyboard sends it. */
async function press(key, { shift = false } = {}) {
  const code = KEYS[key];
  const common = { key, code: key === ' ' ? 'Space' : key, windowsVirtualKeyCode: code, nativeVirtualKeyCode: code, modifiers: shift ? 8 : 0 };
  // Enter types a character as well, which submits a form.
  await page.client.Input.dispatchKeyEvent(key === 'Enter' ? { type: 'keyDown', text: '\r', ...common } : { type: 'rawKeyDown', ...common });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', ...common });
}

const type = (text) => page.client.Input.insertText({ text });

/** What has the focus: a page expression about `document.activeElement` (`el`). */
const focusIs = (test) => page.evaluate(`(() => { const el = document.activeElement; return !!el && el !== document.body && (${test}); })()`);

/** Presses Tab (Shift+Tab with `back`) until the focus is on what `test` matches; each press is a Tab stop a user walks. */
async function tabTo(test, what, { back = false, most = 120 } = {}) {
  for (let n = 0; n < most; n++) {
    if (await focusIs(test)) return n;
    await press('Tab', { shift: back });
  }
  throw new Error(`${what} is not reached with ${most} presses of Tab`);
}

const waitFocus = (test, what) => waitFor(() => focusIs(test), { what: `the focus on ${what}` });
const IN_COMPOSER = `el.classList.contains('composer-box')`;

before(async () => {
  [display, service, openrouter] = await Promise.all([
    startDisplay({ windowManager: false }),
    startService({ args: ['--auto-confirm'] }),
    startFake('openrouter'),
  ]);
  app = await launch(appEnv(display, freshHome(), {
    LUMARO_ACCOUNT_SERVICE_URL: service.url,
    LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey,
    LUMARO_PROVIDER_HOSTS: `openrouter=${openrouter.base}`,
  }));
  page = app.main;
  seam = seamOf(page);
  await turnOnSeams(page);
});

after(async () => {
  await app?.stop();
  await openrouter?.stop();
  await service?.stop();
  await display?.stop();
});

/** The quick chats the walk opens, stored before it starts. */
const quickChat = (id, title, at) => ({
  id, title, quick: true, mode: 'single', createdAt: at, updatedAt: at,
  messages: [{ id: `${id}-q`, role: 'user', content: `About ${title}` }, { id: `${id}-a`, role: 'assistant', content: `Here is ${title}.` }],
});

test('the sign-in page passes axe, and signing in by keyboard leaves the focus in the message box', async () => {
  const email = `keys-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);
  await waitFor(async () => (await page.evaluate("document.body?.innerText ?? ''")).includes('Remember me on this device'), { what: 'the sign-in page', timeout: 30000 });
  assert.deepEqual(await axeViolations(page), []);
  const field = (label) => `el.tagName === 'INPUT' && el.closest('label')?.firstChild?.textContent.trim() === ${JSON.stringify(label)}`;
  await tabTo(field('Email'), 'the e-mail field');
  await type(email);
  await tabTo(field('Password'), 'the password field');
  await type(PASSWORD);
  await press('Enter');
  await waitFor(() => page.evaluate('!!window.__lqTest?.workspace.state.appLoaded && !!document.querySelector(".composer-box")'), { what: 'the signed-in frame', timeout: 30000 });
  await waitFocus(IN_COMPOSER, 'the message box of the quick home');
  await seam(`${SAVE_KEY} ${NO_TITLES}
    for (const chat of ${JSON.stringify([quickChat('kb-old', 'Older chat', Date.now() - 60000), quickChat('kb-new', 'Newer chat', Date.now() - 30000)])}) await workspace.commitConversation(chat);`);
  await waitFor(() => page.evaluate(`document.querySelectorAll('.quick-list .chat-row').length === 2`), { what: 'the two quick chats in the sidebar' });
  // A chat shown from the quick home hands the focus to the box again once the home shows again.
  await seam(`workspace.openChat('kb-new');`);
  await page.evaluate('document.activeElement.blur()');
  await seam(`workspace.goQuickHome();`);
  await waitFocus(IN_COMPOSER, 'the message box after going home');
});

test('a chat opens from the sidebar with Tab, the arrows and Enter, and the box takes the focus', async () => {
  const row = (id) => `el.matches('.chat-row[data-chat-id=${id}]')`;
  await tabTo(`el.matches('.quick-list .chat-row')`, 'a sidebar row');
  const first = await page.evaluate('document.activeElement.dataset.chatId');
  const other = first === 'kb-new' ? 'kb-old' : 'kb-new';
  await press(first === 'kb-new' ? 'ArrowDown' : 'ArrowUp');
  await waitFocus(row(other), `the row of ${other}`);
  assert.equal(await page.evaluate('document.activeElement.getAttribute("role")'), 'link');
  await press('Enter');
  await waitFor(() => seam('return workspace.state.activeChatId;').then((id) => id === other), { what: `${other} open` });
  await waitFocus(IN_COMPOSER, 'the message box of the opened chat');
});

test('sending, then Stop by keyboard: the reply says it was stopped and the box has the focus again', async () => {
  await type('Tell me slowly [fake:hold]');
  await press('Enter');
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the held stream' });
  await tabTo(`el.classList.contains('stop')`, 'Stop');
  await press('Enter');
  await waitFocus(IN_COMPOSER, 'the message box after Stop');
  await release(openrouter);
  await waitFor(() => page.evaluate(`[...document.querySelectorAll('.msg')].some((m) => m.textContent.includes('You stopped this reply'))`), { what: 'the stopped reply' });
  assert.equal(await page.evaluate(`document.body.innerText.includes('the stream failed part-way')`), false);
});

test('a finished reply is announced once; the save status is not a live region; icon buttons are named by their titles', async () => {
  const announced = () => page.evaluate(`document.querySelector('.reply-announcer')?.textContent ?? ''`);
  await type('[fake:echo] The fjords of Norway');
  await press('Enter');
  await waitFor(async () => (await announced()).includes('The fjords of Norway'), { what: 'the reply announced' });
  const { nodes } = await page.client.Accessibility.getFullAXTree();
  const prop = (n, name) => n.properties?.find((p) => p.name === name)?.value.value;
  const live = nodes.filter((n) => !n.ignored && prop(n, 'live') && prop(n, 'live') !== 'off' && prop(n, 'atomic') !== undefined);
  const liveTexts = await page.evaluate(`[...document.querySelectorAll('[aria-live], [role=status], [role=log]')].map((e) => e.className + ':' + e.textContent)`);
  assert.ok(live.length > 0, 'a live region is in the tree');
  assert.ok(!liveTexts.some((t) => /Saving|Saved|Synced|Sync pending/.test(t)), `no live region holds the save status: ${liveTexts.join(' / ')}`);
  const buttons = nodes.filter((n) => !n.ignored && n.role?.value === 'button');
  const glyphOnly = buttons.map((n) => n.name?.value ?? '').filter((name) => !/[\p{L}\p{N}]/u.test(name));
  assert.deepEqual(glyphOnly, [], 'every button has a name in words');
  const names = new Set(buttons.map((n) => n.name?.value));
  for (const name of ['Edit this message in place', 'Previous message', 'Delete — grey it out and drop it from context (restorable, 0 tokens)']) {
    assert.ok(names.has(name), `a button named "${name}"`);
  }
  const headings = nodes.filter((n) => !n.ignored && n.role?.value === 'heading');
  assert.ok(headings.some((h) => prop(h, 'level') === 1), 'the screen has a first-level heading');
  assert.ok(headings.filter((h) => h.name?.value === 'You').length >= 2, 'each message opens with a heading');
});

test('Settings by keyboard: the dialog takes the focus, keeps it, closes on Escape and gives it back', async () => {
  await tabTo(`el.classList.contains('account-pill')`, 'the account button', { back: true });
  await press('Enter');
  await tabTo(`el.textContent.trim() === 'Settings' && !!el.closest('.acct-menu')`, 'Settings in the account menu');
  await press('Enter');
  const inDialog = `!!el.closest('.settings-dialog')`;
  await waitFocus(inDialog, 'the Settings dialog');
  assert.deepEqual(await axeViolations(page), []);
  for (let n = 0; n < 40; n++) {
    await press('Tab', { shift: n >= 30 });
    assert.ok(await focusIs(inDialog), `Tab ${n + 1} stays in the dialog`);
  }
  // A change saved by keyboard leaves the focus in the dialog, though the button it pressed is disabled then.
  await tabTo(`el.type === 'checkbox' && !!el.closest('.settings-dialog')`, 'a check box in Settings');
  await press(' ');
  await tabTo(`el.textContent.trim() === 'Save settings'`, 'Save settings', { back: true });
  await press('Enter');
  await waitFor(() => page.evaluate(`document.body.innerText.includes('Saved ✓')`), { what: 'the settings saved' });
  await waitFocus(`${inDialog} && !el.disabled && el !== document.querySelector('.settings-dialog')`, 'a control of the dialog after saving');
  await press('Escape');
  await waitFor(() => seam('return !workspace.state.settingsOpen;'), { what: 'the dialog closed' });
  await waitFocus(`el.classList.contains('account-pill')`, 'the account button again');
});

test('the model list by keyboard: the search box walks the rows, Enter picks, and the box takes the focus', async () => {
  await tabTo(`el.classList.contains('mp-button')`, 'the model picker');
  const before = await seam('return workspace.activeChat()?.model || workspace.state.settings.model;');
  await press('Enter');
  await waitFocus(`el.getAttribute('role') === 'combobox'`, 'the search box');
  assert.deepEqual(await axeViolations(page), []);
  const activeRow = () => page.evaluate(`document.activeElement.getAttribute('aria-activedescendant')`);
  const start = await activeRow();
  await press('ArrowDown');
  await waitFor(async () => (await activeRow()) !== start, { what: 'the next row' });
  assert.ok(await page.evaluate(`getComputedStyle(document.getElementById(document.activeElement.getAttribute('aria-activedescendant'))).outlineStyle !== 'none'`), 'the row the arrows are on is drawn so');
  await press('Enter');
  await waitFor(async () => (await seam('return workspace.activeChat()?.model || workspace.state.settings.model;')) !== before, { what: 'another model' });
  await waitFocus(IN_COMPOSER, 'the message box after the pick');
});

test("a chat row's menu takes the focus, walks with the arrows, and Escape gives the focus back", async () => {
  await tabTo(`el.classList.contains('row-menu-btn') && !!el.closest('.quick-list')`, "a row's ⋯ button", { back: true });
  const opener = await page.evaluate('document.activeElement.getAttribute("aria-label")');
  await press('Enter');
  await waitFocus(`!!el.closest('.chat-row-menu')`, 'the chat menu');
  assert.deepEqual(await axeViolations(page), []);
  const label = () => page.evaluate('document.activeElement.textContent.trim()');
  const first = await label();
  await press('ArrowDown');
  await waitFor(async () => (await label()) !== first, { what: 'the next item' });
  await press('Escape');
  await waitFor(() => page.evaluate(`!document.querySelector('.chat-row-menu')`), { what: 'the menu closed' });
  await waitFocus(`el.getAttribute('aria-label') === ${JSON.stringify(opener)}`, 'the ⋯ button');
});

test('a side panel takes the focus, Escape closes it and gives the focus back; the chat screen passes axe', async () => {
  assert.deepEqual(await axeViolations(page), []);
  await tabTo(`el.classList.contains('panel-btn')`, 'a panel button');
  const opener = await page.evaluate('document.activeElement.getAttribute("title")');
  await press('Enter');
  await waitFocus(`!!el.closest('.side-panel')`, 'the panel');
  assert.deepEqual(await axeViolations(page), []);
  await press('Tab');
  await waitFocus(`!!el.closest('.side-panel')`, "the panel's first control");
  await press('Escape');
  await waitFor(() => seam('return workspace.state.sidePanel === null;'), { what: 'the panel closed' });
  await waitFocus(`el.getAttribute('title') === ${JSON.stringify(opener)}`, 'the panel button');
});

test('a new model test opens on its prompt box, a new agent on its name', async () => {
  await seam(`workspace.switchMainView('arena');`);
  await tabTo(`el.title.startsWith('New Model Tester')`, 'the new test button');
  await press('Enter');
  await waitFocus(`el.getAttribute('aria-label') === 'Tester prompt'`, 'the prompt box of the new test');
  await seam(`workspace.switchMainView('room');`);
  await tabTo(`el.textContent.trim() === '＋ New agent'`, 'the new agent button');
  await press('Enter');
  await waitFocus(`!!el.closest('.room-settings') && el.closest('label')?.firstChild?.textContent.trim() === 'Name'`, "the new agent's name");
});

test('the quick home passes axe', async () => {
  await seam('workspace.goQuickHome();');
  await waitFocus(IN_COMPOSER, 'the message box');
  assert.deepEqual(await axeViolations(page), []);
});
