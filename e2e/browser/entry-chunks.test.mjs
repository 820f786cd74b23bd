// Each document of the built site names only the entry's own modules: the one
// page that serves both the main window and the demo must not make the demo
// fetch the main window's chunks, and each view is fetched once it is chosen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSite } from '../harness/browser.mjs';
import { DIST } from '../harness/static-server.mjs';

let harness;
before(async () => {
  harness = await startSite({ serviceArgs: null });
});
after(() => harness?.stop());

const named = (page) => [...readFileSync(join(DIST, page), 'utf8').matchAll(/<(?:link|script)[^>]*(?:href|src)="\/assets\/([^"]+\.js)"/g)].map((m) => m[1]);
const isView = (file) => /^(App|DemoApp|AnvilWindow|SidekickWindow|ShotPreviewWindow|EmailVerified)-/.test(file);

test('no document names a view chunk, only its entry and what the entry imports', () => {
  for (const page of ['index.html', 'sidekick.html', 'anvil.html']) {
    const files = named(page);
    assert.ok(files.length > 0, `${page} names its entry`);
    assert.deepEqual(files.filter(isView), [], page);
  }
});

/** The script files a page at `path` fetched before `text` showed. */
async function scriptsFetched(path, text) {
  const context = await harness.browser.newContext();
  const asked = [];
  context.on('request', (r) => r.url().endsWith('.js') && asked.push(new URL(r.url()).pathname.replace('/assets/', '')));
  const page = await context.newPage();
  await page.goto(`${harness.site.url}${path}`);
  await page.getByText(text).first().waitFor();
  await context.close();
  return asked;
}

test('the demo fetches its own view and not the main window\'s; the main window fetches its own', async () => {
  const demo = await scriptsFetched('/demo', '🔎 Public Demo');
  assert.ok(demo.some((f) => f.startsWith('DemoApp-')), demo.join(' '));
  assert.deepEqual(demo.filter((f) => f.startsWith('App-')), []);
  const main = await scriptsFetched('/', 'Sign in');
  assert.ok(main.some((f) => f.startsWith('App-')), main.join(' '));
  assert.deepEqual(main.filter((f) => f.startsWith('DemoApp-')), []);
});
