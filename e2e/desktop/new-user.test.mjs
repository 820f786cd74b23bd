// A new user's path in the real shell against the fake Venice: signed in with
// no key, a Venice key added in Settings → Providers reaches the live model
// list at once, so a chat's charge is booked from its prices and lowers the
// key's manual budget; the account menu's "Usage" entry shows it with its
// badge and dialog, and the key library shows the booked charge too. Then
// "/compact" typed while the chat writes keeps the draft and says why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/display.mjs';
import { startingWith, withText } from '../harness/desktop.mjs';
import { NO_TITLES, heldStreams, release, sendInNewChat, startChatShell, typeAndEnter } from '../harness/chat-shell.mjs';

const VENICE_MODEL = 'gemma-4-uncensored';
const KEY = 'venice-e2e-key';
// A million prompt tokens at the fake's $0.20 per million: a charge the 4-decimal figure shows plainly.
const PROMPT_TOKENS = 1_000_000;

let shell, page, seam, chatId;

before(async () => {
  shell = await startChatShell('key-usage', {
    venice: true,
    setup: `${NO_TITLES} await workspace.setSetting('model', ${JSON.stringify(VENICE_MODEL)});`,
  });
  ({ page, seam } = shell);
  await shell.venice.configure({ usage: { prompt: PROMPT_TOKENS } });
});

after(() => shell?.stop());

const text = (find) => page.evaluate(`(${find})?.innerText ?? ''`);
const SETTINGS = '[...document.querySelectorAll(".settings-dialog")][0]';
const VENICE_CARD = `[...document.querySelectorAll('.provider-card')].find((c) => c.getAttribute('aria-label') === 'Venice')`;
const USAGE_DIALOG = `document.querySelector('[role=dialog][aria-label="Active model key usage"]')`;
const hasVeniceModels = () => seam(`return workspace.state.liveModels.some((m) => m.id === ${JSON.stringify(VENICE_MODEL)});`);
const savedVeniceKey = () => seam(`return workspace.state.settings.savedProviderKeys?.find((k) => k.provider === 'apiKey') ?? null;`);

/** Types into the element `find` yields, as the keyboard does. */
async function type(find, value, what) {
  await page.press(find, what);
  await page.client.Input.insertText({ text: value });
}

async function openMenuEntry(label) {
  await page.press(`document.querySelector('.account-pill')`, 'the account button');
  await page.press(startingWith('.acct-menu [role=menuitem]', label), `the ${label} entry`);
}

async function shoot(name) {
  const dir = process.env.LQ_E2E_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  for (const [width, height] of [[800, 600], [1600, 1000]]) {
    await page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });
    writeFileSync(join(dir, `${name}-${width}x${height}.png`), await page.screenshot());
  }
  await page.client.Emulation.clearDeviceMetricsOverride();
}

test('a Venice key added after sign-in reaches the live models; its charge lowers the manual budget shown in Usage and in the key library', async () => {
  await waitFor(() => seam('return workspace.state.liveModels.length > 0;'), { what: 'the first live model list', timeout: 30000 });
  assert.equal(await hasVeniceModels(), false);

  await openMenuEntry('Settings');
  await page.press(withText('.settings-dialog nav button', 'Providers'), 'the Providers category');
  await page.press(`(${VENICE_CARD}).querySelector('.key-library > button')`, 'Add key');
  await type(`document.querySelector('.kl-editor input[placeholder="Key name"]')`, 'Main', 'the key name');
  await type(`document.querySelector('.kl-editor input[placeholder="Paste API key from provider"]')`, KEY, 'the key field');
  await page.press(withText('.kl-editor button', 'Save key'), 'Save key');

  // The list fetched before the key gets its Venice part at once, asked with the new key.
  await waitFor(hasVeniceModels, { what: 'the Venice models in the live list', timeout: 30000 });
  const asked = (await shell.venice.log('/api/v1/models')).map((r) => r.headers.authorization);
  assert.deepEqual(asked, [`Bearer ${KEY}`]);

  await page.press(`(${VENICE_CARD}).querySelector('[aria-label="Key menu"]')`, 'the key menu');
  await page.press(withText('.kl-menu-items button', 'Manual budget'), 'Manual budget');
  await type(`[...document.querySelectorAll('.kl-editor label')].find((l) => l.textContent.startsWith('Budget max'))?.querySelector('input')`, '10', 'Budget max');
  await type(`[...document.querySelectorAll('.kl-editor label')].find((l) => l.textContent.startsWith('Budget left'))?.querySelector('input')`, '4', 'Budget left');
  await page.press(withText('.kl-editor button', 'Apply'), 'Apply');
  await waitFor(async () => (await text(VENICE_CARD)).includes('$4.0000'), { what: 'the manual budget on the card' });
  await page.press(`document.querySelector('.settings-dialog .settings-close')`, 'the Settings close button');
  await waitFor(async () => !(await page.evaluate(`!!${SETTINGS}`)), { what: 'Settings to close' });

  chatId = await sendInNewChat(page, 'Hello Venice');
  await waitFor(() => shell.storedChat(chatId)?.messages.some((m) => m.role === 'assistant'), { what: 'the stored reply', timeout: 30000 });
  const charged = await waitFor(async () => {
    const charges = Object.values((await savedVeniceKey())?.usageCharges ?? {});
    return charges.length === 1 && charges[0].usd;
  }, { what: 'the booked charge', timeout: 30000 });
  assert.ok(charged >= 0.2 && charged < 0.25, `charged ${charged}`);
  const left = (4 - charged).toFixed(4);

  await openMenuEntry('Usage');
  await waitFor(() => page.evaluate(`!!${USAGE_DIALOG}`), { what: 'the usage dialog' });
  const dialog = await text(USAGE_DIALOG);
  assert.match(dialog, /Usage · Venice/);
  assert.match(dialog, /Main\s*● Active/);
  assert.match(dialog, new RegExp(`Estimated remaining\\s*\\$${left.replace('.', '\\.')}`));
  assert.equal(await page.evaluate('document.activeElement?.getAttribute("aria-label")'), 'Close');
  await shoot('usage-dialog');
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
  await waitFor(async () => !(await page.evaluate(`!!${USAGE_DIALOG}`)), { what: 'the usage dialog to close' });

  // The badge of the entry: the manual budget's remainder with two decimals; a press beside the dialog closes it.
  await page.press(`document.querySelector('.account-pill')`, 'the account button');
  await waitFor(async () => (await text(`document.querySelector('.acct-menu .key-usage-badge')`)) === `$${(4 - charged).toFixed(2)}`, { what: 'the usage badge' });
  await page.press(startingWith('.acct-menu [role=menuitem]', 'Usage'), 'the Usage entry');
  await waitFor(() => page.evaluate(`!!${USAGE_DIALOG}`), { what: 'the usage dialog again' });
  await page.pressAt({ x: 5, y: 300 });
  await waitFor(async () => !(await page.evaluate(`!!${USAGE_DIALOG}`)), { what: 'the usage dialog to close on the backdrop' });

  await openMenuEntry('Settings');
  await page.press(withText('.settings-dialog nav button', 'Providers'), 'the Providers category');
  await waitFor(async () => (await text(VENICE_CARD)).includes(`$${left}`), { what: 'the booked charge in the key library' });
  await shoot('key-library');
});

test('"/compact" typed while the chat writes keeps the draft and says it waits for the reply', async () => {
  await page.press(`document.querySelector('.settings-dialog .settings-close')`, 'the Settings close button');
  await typeAndEnter(page, 'Tell me more [fake:hold]');
  await waitFor(async () => (await heldStreams(shell.venice)) === 1, { what: 'the reply held' });
  await typeAndEnter(page, '/compact');
  await waitFor(async () => (await text(`document.querySelector('.error-bar .error-text')`)).startsWith('/compact waits'), { what: 'the reason' });
  assert.equal(await text(`document.querySelector('.error-bar .error-text')`),
    '/compact waits while this chat is still writing a reply — send it again once the reply is done. Your command is still in the box.');
  assert.equal(await page.evaluate('document.querySelector(".composer-box").value'), '/compact');
  await release(shell.venice);
  await waitFor(() => shell.storedChat(chatId)?.messages.filter((m) => m.role === 'assistant').length === 2, { what: 'the second reply', timeout: 30000 });
  assert.equal(shell.storedChat(chatId).messages.some((m) => m.compacted), false);
});
