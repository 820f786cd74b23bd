// Every symbol the interface's texts use is drawn with a real glyph in
// browser mode (Debian's chromium with the fonts set-up installs), none as the
// missing-glyph box, all in the text's colour and none too faint to be seen;
// while what users and models wrote keeps the machine's own fonts. The shell's
// own web view runs the same checks in e2e/desktop/screen-fit.test.mjs and
// e2e/desktop/symbols.test.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../harness/browser.mjs';
import { serveDist } from '../harness/static-server.mjs';
import { USER_TEXT, assertEveryGlyphDrawn, assertSymbolsOneSet } from '../harness/glyphs.mjs';

let browser, site, page;
before(async () => {
  [browser, site] = await Promise.all([launchBrowser(), serveDist()]);
  page = await browser.newPage();
  await page.goto(`${site.url}/`);
  // The interface's own font stack, once its style sheet is in.
  await page.waitForFunction(() => getComputedStyle(document.body).fontFamily.includes('DejaVu Sans'));
});
after(async () => {
  await browser?.close();
  await site?.close();
});

const evaluate = (source) => page.evaluate(source);

test('no symbol of the interface is drawn as the missing-glyph box', async () => {
  await assertEveryGlyphDrawn(evaluate);
});

test('the symbols of the interface read as one set: in the text colour, none too faint', async () => {
  await assertSymbolsOneSet(evaluate);
});

test("users' and models' words keep the machine fonts, the controls around them the symbol font", async () => {
  const takesSymbolFont = await page.evaluate((specs) => {
    const root = document.getElementById('root');
    return Object.fromEntries(specs.map((spec) => {
      const [tag, cls] = spec.split('.');
      const el = root.appendChild(document.createElement(tag));
      if (cls) el.className = cls;
      const family = getComputedStyle(el).fontFamily;
      el.remove();
      return [spec, family.startsWith('"Quarn Symbols"')];
    }));
  }, [...USER_TEXT, 'button', 'span']);
  assert.deepEqual(takesSymbolFont, { ...Object.fromEntries(USER_TEXT.map((spec) => [spec, false])), button: true, span: true });
});
