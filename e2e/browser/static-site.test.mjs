// The browser-mode files: cache and frame rules, the fallback and bad paths, the
// head script on the regular and the beta host, the manifests, the service
// worker and the static pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { DIST } from '../harness/static-server.mjs';
import { startSite } from '../harness/browser.mjs';

const NO_CACHE = 'no-cache, max-age=0, must-revalidate';
const SIZES = [16, 32, 48, 64, 96, 128, 192, 256, 512];

let harness, browser, site;
before(async () => {
  harness = await startSite({ serviceArgs: null });
  ({ browser, site } = harness);
});
after(() => harness?.stop());

test('everything that names a deploy revalidates, client-side paths included; content-addressed assets do not', async () => {
  const index = readFileSync(join(DIST, 'index.html'), 'utf8');
  const asset = /src="(\/assets\/[^"]+\.js)"/.exec(index)[1];
  const revalidated = ['/', '/index.html', '/demo', '/demo/', '/anvil', '/sidekick.html', '/sw.js', '/head.js', '/build.json',
    '/manifest.webmanifest', '/manifest-beta.webmanifest', ...SIZES.flatMap((s) => [`/icon-${s}.png`, `/icon-${s}-beta.png`]), '/some/client/path'];
  for (const path of revalidated) {
    const res = await fetch(`${site.url}${path}`);
    assert.equal(res.status, 200, path);
    assert.equal(res.headers.get('cache-control'), NO_CACHE, path);
  }
  const direct = await fetch(`${site.url}/demo`);
  assert.equal(await direct.text(), index);
  assert.equal((await fetch(`${site.url}${asset}`)).headers.get('cache-control'), null);
  assert.deepEqual(await (await fetch(`${site.url}/build.json`)).json(), { build: 'build 918' });
});

test('the document head: one external head script, the channel manifest, and on the beta host the beta icons and title', async () => {
  const index = readFileSync(join(DIST, 'index.html'), 'utf8');
  assert.ok(!/<script>(?!<\/script>)|<script(?![^>]*src=)[^>]*>[^<]/.test(index), 'no inline script');
  assert.ok(!index.includes('rel="manifest"'), 'no static manifest link');
  assert.match(index, /script-src (&#39;|')self(&#39;|')/);

  const context = await browser.newContext();
  // The beta host is this site under another name.
  await context.route('http://beta.lumaroquarn.app/**', async (route) => {
    const url = new URL(route.request().url());
    const res = await fetch(`${site.url}${url.pathname}${url.search}`);
    await route.fulfill({ status: res.status, headers: Object.fromEntries(res.headers), body: Buffer.from(await res.arrayBuffer()) });
  });
  const page = await context.newPage();
  const head = () =>
    page.evaluate(() => ({
      title: document.title,
      manifest: document.querySelector('link[rel="manifest"]')?.getAttribute('href'),
      icons: [...document.querySelectorAll('link[id^="icon-"], #apple-icon')].map((l) => l.getAttribute('href')),
    }));
  await page.goto(`${site.url}/`);
  const regular = await head();
  assert.equal(regular.title, 'Lumaro Quarn');
  assert.equal(regular.manifest, '/manifest.webmanifest');
  assert.deepEqual(regular.icons, [...SIZES.map((s) => `/icon-${s}.png`), '/icon-256.png']);

  await page.goto('http://beta.lumaroquarn.app/');
  const beta = await head();
  assert.equal(beta.title, 'Lumaro Quarn (Beta)');
  assert.equal(beta.manifest, '/manifest-beta.webmanifest');
  assert.ok(beta.icons.every((href) => href.endsWith('-beta.png')), beta.icons.join(' '));
  await context.close();
});

test('the two manifests name their channel and list its nine icons plus a maskable one', () => {
  for (const [file, name, suffix] of [['manifest.webmanifest', 'Lumaro Quarn Web', ''], ['manifest-beta.webmanifest', 'Lumaro Quarn Web (Beta)', '-beta']]) {
    const m = JSON.parse(readFileSync(join(DIST, file), 'utf8'));
    assert.deepEqual([m.name, m.short_name, m.start_url, m.scope, m.display, m.orientation, m.background_color, m.theme_color],
      [name, name, '/', '/', 'standalone', 'any', '#0d0d0f', '#0d0d0f']);
    assert.deepEqual(m.icons.map((i) => `${i.src} ${i.purpose}`), [...SIZES.map((s) => `/icon-${s}${suffix}.png any`), `/icon-512${suffix}.png maskable`]);
  }
});

test('once the service worker is active the origin has no caches left, and it answers from the network', async () => {
  const context = await browser.newContext();
  await context.addInitScript(() => {
    if (!navigator.serviceWorker.controller) void caches.open('left-by-an-old-deploy').then((c) => c.put('/x', new Response('old')));
  });
  const page = await context.newPage();
  await page.goto(`${site.url}/`);
  await page.waitForFunction(async () => (await navigator.serviceWorker.ready).active?.state === 'activated' && (await caches.keys()).length === 0);
  await page.reload();
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  assert.equal(await page.evaluate(async () => (await fetch('/build.json')).status), 200);
  await context.close();
});

test('the static pages: landing, product and legal pages with the shared menu script', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const violations = [];
  page.on('console', (m) => m.type() === 'error' && violations.push(m.text()));
  await page.goto(`${site.url}/downloads`);
  await page.getByRole('link', { name: 'Open in browser' }).waitFor();
  for (const text of ['Full version', 'Coming soon — no warnings', 'Web', 'Android']) assert.ok(await page.getByText(text, { exact: true }).first().isVisible(), text);
  // No download link of the page names a file the host lacks (it would answer with the main document).
  const main = await (await fetch(`${site.url}/`)).text();
  for (const href of await page.locator('a[href]').evaluateAll((links) => links.map((a) => a.getAttribute('href')))) {
    const path = href.split('#')[0];
    if (!/^\/.*\.[a-z0-9]+$/i.test(path)) continue;
    assert.notEqual(await (await fetch(`${site.url}${path}`)).text(), main, `${href} is a dead link`);
  }
  const menu = page.locator('.menu');
  await page.getByRole('button', { name: 'More' }).click();
  assert.deepEqual([await menu.getAttribute('data-open'), await page.getByRole('button', { name: 'More' }).getAttribute('aria-expanded')], ['true', 'true']);
  await page.keyboard.press('Escape');
  assert.equal(await menu.getAttribute('data-open'), 'false');
  await page.getByRole('button', { name: 'More' }).click();
  await page.locator('main h1').click();
  assert.equal(await menu.getAttribute('data-open'), 'false');

  for (const [path, sections] of [
    ['/privacy', ['Your API keys', 'Account data', "What we don't collect", 'Third parties involved', 'Customer support', 'Your choices', 'Changes', 'Contact']],
    ['/terms', ['What we provide', 'Bring your own key', 'Account and sync', 'Acceptable use', 'No warranty', 'Changes', 'Contact']],
  ]) {
    await page.goto(`${site.url}${path}`);
    assert.deepEqual(await page.locator('h2').allTextContents(), sections);
    assert.ok(await page.getByText('Last updated September 14, 2026').isVisible());
    assert.ok(await page.getByRole('link', { name: '← Back to Lumaro Quarn' }).isVisible());
  }
  await page.goto(`${site.url}/quarn`);
  assert.ok(await page.getByRole('link', { name: 'Get it' }).first().isVisible());
  assert.deepEqual(violations, []);
  await context.close();
});

test('a path that does not decode gets a 400 and the server goes on', async () => {
  for (const path of ['/%', '/%E0%A4%A', '/50%off']) {
    const res = await fetch(`${site.url}${path}`);
    assert.equal(res.status, 400, path);
    assert.equal(res.headers.get('x-frame-options'), 'DENY', path);
  }
  assert.equal((await fetch(`${site.url}/`)).status, 200);
});

test("no page of the site shows inside another site's frame", async () => {
  for (const path of ['/', '/some/client/path', '/downloads', '/sw.js']) {
    const res = await fetch(`${site.url}${path}`);
    assert.equal(res.headers.get('content-security-policy'), "frame-ancestors 'none'", path);
    assert.equal(res.headers.get('x-frame-options'), 'DENY', path);
  }
  // Another origin on this machine (a page the test routes counts as public and may frame no loopback page at all).
  const framer = createServer((req, res) => res.writeHead(200, { 'content-type': 'text/html' })
    .end(`<iframe src="${site.url}/" width="800" height="600"></iframe>`));
  await new Promise((r) => framer.listen(0, '127.0.0.1', r));
  after(() => framer.close());
  const context = await browser.newContext();
  const page = await context.newPage();
  // The load event waits for the frame's own load, refused or not.
  await page.goto(`http://127.0.0.1:${framer.address().port}/`);
  const frame = page.frames().find((f) => f !== page.mainFrame());
  assert.equal(await frame.locator('#root').count(), 0, `the site rendered inside the frame at ${frame.url()}`);
  await context.close();
});
