// Every symbol the interface's texts use is drawn with a real glyph in
// browser mode (Debian's chromium with the fonts set-up installs), none as the
// missing-glyph box.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../harness/browser.mjs';
import { serveDist } from '../harness/static-server.mjs';
import { interfaceSymbols, missingGlyphsScript } from '../harness/glyphs.mjs';

let browser, site;
before(async () => {
  [browser, site] = await Promise.all([launchBrowser(), serveDist()]);
});
after(async () => {
  await browser?.close();
  await site?.close();
});

test('no symbol of the interface is drawn as the missing-glyph box', async () => {
  const page = await browser.newPage();
  await page.goto(`${site.url}/`);
  // The interface's own font stack, once its style sheet is in.
  await page.waitForFunction(() => getComputedStyle(document.body).fontFamily.includes('DejaVu Sans'));
  const symbols = interfaceSymbols();
  assert.ok(symbols.includes('＋') && symbols.includes('🗑'), 'the symbols come from the sources');
  // The check itself tells a code point that has no glyph anywhere.
  assert.deepEqual(await page.evaluate(missingGlyphsScript(['\u0379', 'A'])), ['\u0379']);
  assert.deepEqual(await page.evaluate(missingGlyphsScript(symbols)), []);
});
