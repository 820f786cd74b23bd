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
import { assertEveryGlyphDrawn, assertSymbolsOneSet } from '../harness/glyphs.mjs';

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

test('Markdown, plain message text and typed text keep the machine fonts, the controls around them the symbol font', async () => {
  const families = await page.evaluate(() => {
    const root = document.getElementById('root');
    const made = ['div.md', 'div.plain-text', 'textarea.composer-box', 'input', 'button'].map((spec) => {
      const [tag, cls] = spec.split('.');
      const el = document.createElement(tag);
      if (cls) el.className = cls;
      return root.appendChild(el);
    });
    const answer = made.map((el) => getComputedStyle(el).fontFamily.startsWith('"Quarn Symbols"'));
    for (const el of made) el.remove();
    return answer;
  });
  assert.deepEqual(families, [false, false, false, false, true]);
});
