// The reader in a plain browser: opened from the artifacts panel, its search
// counts from two characters, Escape clears the search before it closes, and
// the printed page (read back with pdf.js) holds the article but none of the
// reader's controls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { getDocument } from '../../web/node_modules/pdfjs-dist/legacy/build/pdf.mjs';
import { startSite } from '../harness/browser.mjs';
import { signedInPage, seam, PASSWORD } from '../harness/signed-in.mjs';

let harness, page;

// The reader waits this long after the last keystroke before it searches.
const SEARCH_DELAY_MS = 220;

const ARTICLE = '# Tides\n\nThe moon pulls the oceans into two bulges.\n\n## Springs\n\nSpring tides follow the full moon.';

before(async () => {
  harness = await startSite();
  const { browser, service, site } = harness;
  const email = `reader-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);
  ({ page } = await signedInPage(browser, site, email, { clock: Date.now() }));
  await seam(
    page,
    `const now = Date.now();
     const chat = { id: 'reader-chat', title: 'Ocean notes', mode: 'single', messages: [], createdAt: now, updatedAt: now,
       artifacts: [{ id: 'a1', name: 'Tides', content: arg }, { id: 'a2', name: 'Waves', content: 'Waves are wind.' }] };
     await workspace.commitConversation(chat);
     workspace.openChat(chat.id);
     workspace.setSidePanel('artifacts');`,
    ARTICLE,
  );
  await page.getByTitle('Focus read — open this document fullscreen for distraction-free reading').click();
  await page.locator('.reader-article h1').waitFor();
});

after(() => harness?.stop());

const searchBox = () => page.getByPlaceholder('Search… (Ctrl+F)');

test('the match counter shows from two characters and Escape clears the search, then closes', async () => {
  await searchBox().fill('m');
  await page.clock.runFor(SEARCH_DELAY_MS + 50);
  assert.equal(await page.locator('.reader-count').count(), 0);
  assert.equal(await page.locator('mark.md-hit').count(), 0);
  await searchBox().fill('mo');
  await page.clock.runFor(SEARCH_DELAY_MS + 50);
  await page.locator('.reader-count', { hasText: '1/2' }).waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await searchBox().inputValue(), '');
  assert.equal(await page.locator('.reader-page').count(), 1);
  await page.keyboard.press('Escape');
  await page.locator('.reader-page').waitFor({ state: 'detached' });
  await page.getByTitle('Focus read — open this document fullscreen for distraction-free reading').click();
  await page.locator('.reader-article h1').waitFor();
});

test('the printed page holds the article and not the search field', async () => {
  await searchBox().fill('kestrel');
  const pdf = await page.pdf();
  const doc = await getDocument({ data: new Uint8Array(pdf), isEvalSupported: false }).promise;
  let text = '';
  for (let n = 1; n <= doc.numPages; n += 1) {
    const content = await (await doc.getPage(n)).getTextContent();
    text += content.items.map((i) => i.str).join(' ');
  }
  assert.match(text, /The moon pulls the oceans into two bulges/);
  assert.match(text, /Spring tides follow the full moon/);
  assert.doesNotMatch(text, /kestrel|min read|Ocean notes|Waves are wind/);
});
