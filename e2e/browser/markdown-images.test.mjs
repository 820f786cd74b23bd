// A remote image in a model's Markdown, in a real Chromium page: its host
// hears nothing until the user clicks the placeholder, and then no referrer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { serveDist } from '../harness/static-server.mjs';
import { launchBrowser } from '../harness/browser.mjs';
import { loopbackProbePage } from '../harness/probe.mjs';
import { waitFor } from '../harness/display.mjs';

const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
let browser, site, imageHost;
const seen = [];

before(async () => {
  imageHost = createServer((req, res) => {
    seen.push({ url: req.url, referer: req.headers.referer });
    res.writeHead(200, { 'content-type': 'image/png', 'cache-control': 'no-store' }).end(PIXEL);
  });
  await new Promise((resolve) => imageHost.listen(0, '127.0.0.1', resolve));
  [browser, site] = await Promise.all([launchBrowser(), serveDist()]);
});

after(async () => {
  await browser?.close();
  await site?.close();
  imageHost?.close();
});

async function mountReply(text) {
  const { React, createRoot, markdown } = await window.__lqProbe.loadChatUi();
  const host = document.body.appendChild(document.createElement('div'));
  createRoot(host).render(React.createElement(markdown.Md, { text }));
}

// A full address and a protocol-relative one ("//host/x.png") fall under the same rule.
for (const scheme of ['http:', '']) test(`an image in a reply ("${scheme}//host/…") is not fetched until clicked, and then without a referrer`, async () => {
  seen.length = 0;
  const { page, close } = await loopbackProbePage(browser, site, 'markdown');
  const base = `${scheme}//127.0.0.1:${imageHost.address().port}`;
  try {
    await page.evaluate(mountReply, `Here is the map.\n\n![map](${base}/x.png?d=secret)`);
    await page.locator('.md-image-placeholder').waitFor();
    // An image the page loads after the reply is on screen: once its request is in, one the reply made would be too.
    await page.evaluate((src) => document.body.appendChild(Object.assign(new Image(), { src })), `http:${base.replace(/^http:/, '')}/control.png`);
    await waitFor(() => seen.some((r) => r.url === '/control.png'), { what: 'the control image' });
    assert.deepEqual(seen.map((r) => r.url), ['/control.png']);
    assert.ok(seen[0].referer, 'without the policy a cross-origin image names the page');

    await page.locator('.md-image-placeholder').click();
    await waitFor(() => seen.some((r) => r.url.startsWith('/x.png')), { what: 'the clicked image' });
    assert.deepEqual(seen.find((r) => r.url.startsWith('/x.png')), { url: '/x.png?d=secret', referer: undefined });
    assert.equal(await page.locator('img[alt="map"]').getAttribute('referrerpolicy'), 'no-referrer');
  } finally {
    await close();
  }
});
