// Every symbol the interface's texts use is drawn with a real glyph in
// browser mode (Debian's chromium with the fonts set-up installs), none as the
// missing-glyph box. The shell's own web view runs the same check in
// e2e/desktop/screen-fit.test.mjs.
import { test, before, after } from 'node:test';
import { launchBrowser } from '../harness/browser.mjs';
import { serveDist } from '../harness/static-server.mjs';
import { assertEveryGlyphDrawn } from '../harness/glyphs.mjs';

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
  await assertEveryGlyphDrawn((source) => page.evaluate(source));
});
