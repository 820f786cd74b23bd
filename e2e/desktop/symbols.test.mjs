// The interface's symbols in the shell's own web view read as one set: each is
// drawn in the text's colour, none as a colour emoji, and none too faint to be
// seen; a chat's messages and title keep the machine's fonts for their emoji, while
// every visible control or label of the chat, the Tools group, Settings and the
// side panels that shows a symbol takes the interface's symbol font.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, typeAndEnter, NO_TITLES, SAVE_KEY } from '../harness/chat-shell.mjs';
import { USER_TEXT, assertSymbolsOneSet, bundledSymbols } from '../harness/glyphs.mjs';
import { openToolsGroup } from '../harness/tools-group.mjs';

let shell, page, seam;

before(async () => {
  shell = await startChatShell('symbols', { setup: `${SAVE_KEY} ${NO_TITLES}` });
  ({ page, seam } = shell);
});

after(() => shell?.stop());

const resize = (width, height) => page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });

/** Page-side source: the visible elements whose own text shows a bundled symbol, with the font family each takes. */
const shownSymbols = (symbols) => `(() => {
  const symbols = new Set(${JSON.stringify(symbols)});
  const userText = ${JSON.stringify(USER_TEXT.join(', '))};
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || el.closest(userText) || !el.getClientRects().length) continue;
    const shown = [...node.data].filter((ch) => symbols.has(ch));
    if (shown.length) found.push({ text: node.data.trim().slice(0, 40), family: getComputedStyle(el).fontFamily });
  }
  return found;
})()`;

/** Every visible symbol on the screen as it stands takes the symbol font; answers how many were seen. */
async function assertShownInSymbolFont(where) {
  const found = await page.evaluate(shownSymbols(bundledSymbols()));
  const astray = found.filter((f) => !f.family.startsWith('"Quarn Symbols"'));
  assert.deepEqual(astray, [], `${where}: symbols drawn outside the symbol font`);
  return found.length;
}

test('every symbol of the interface is drawn in the text colour and with ink enough in the shell', async () => {
  await assertSymbolsOneSet((source) => page.evaluate(source));
});

test("a chat's messages and title keep the machine's fonts for their emoji", async () => {
  await typeAndEnter(page, 'Say 📎 back');
  await waitFor(() => page.evaluate(`!!document.querySelector('.msg-body .md') && !document.querySelector('.composer-btn.stop')`), { what: 'the reply' });
  const families = await page.evaluate(`[...document.querySelectorAll('.msg-body .md, .msg-body .plain-text, .chat-title, .quick-heading-title')].map((e) => getComputedStyle(e).fontFamily)`);
  assert.ok(families.length >= 4, `the question, the reply and the chat's title: ${families}`);
  for (const family of families) assert.ok(!family.includes('Quarn Symbols'), family);
});

const SCREENS = [
  { name: 'Settings', open: 'workspace.setSettingsOpen(true);', shown: 'workspace.state.settingsOpen', close: 'workspace.setSettingsOpen(false);' },
  ...['control', 'artifacts', 'swarm'].map((panel) => ({
    name: `the ${panel} panel`,
    open: `workspace.setSidePanel('${panel}');`,
    shown: `workspace.state.sidePanel === '${panel}'`,
    close: 'workspace.setSidePanel(null);',
  })),
];

test('the symbols of a chat, the Tools group, Settings and the side panels take the symbol font at both sizes', async () => {
  await openToolsGroup(page);
  for (const [w, h] of [[800, 600], [1600, 1000]]) {
    await resize(w, h);
    await waitFor(async () => (await page.evaluate('innerWidth')) === w, { what: `the ${w}×${h} window` });
    const seen = await assertShownInSymbolFont(`the chat at ${w}×${h}`);
    assert.ok(seen > 0, 'the chat shows symbols');
    if (process.env.LQ_SHOTS) writeFileSync(`${process.env.LQ_SHOTS}/chat-${w}.png`, await page.screenshot());
    for (const screen of SCREENS) {
      await seam(screen.open);
      await waitFor(() => seam(`return ${screen.shown};`), { what: `${screen.name} open` });
      await assertShownInSymbolFont(`${screen.name} at ${w}×${h}`);
      if (process.env.LQ_SHOTS) writeFileSync(`${process.env.LQ_SHOTS}/${screen.name.replace(/\W+/g, '-')}-${w}.png`, await page.screenshot());
      await seam(screen.close);
      await waitFor(() => seam(`return !(${screen.shown});`), { what: `${screen.name} closed` });
    }
  }
});
