import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveDist } from '../harness/static-server.mjs';
import { launchBrowser } from '../harness/browser.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

/** A deploy whose /build.json answers a failure status or a body; counts the probes. */
async function deploy({ status = 0, body }) {
  const probes = { count: 0 };
  const site = await serveDist({
    failPath: (p) => (p === '/build.json' ? (probes.count++, status) : 0),
    extraFiles: body === undefined ? {} : { '/build.json': body },
  });
  return { site, probes };
}

test('a new deploy offers Refresh, which reloads the page', async () => {
  let build = 'build 918';
  const site = await serveDist({ extraFiles: { get '/build.json'() { return JSON.stringify({ build }); } } });
  const page = await browser.newPage();
  try {
    await page.goto(`${site.url}/`);
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    build = 'build 919';
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    const pill = page.locator('.update-escape .update-pill');
    await pill.waitFor();
    assert.equal(await pill.textContent(), '⟳ Update ready — Refresh');
    assert.match(await pill.getAttribute('title'), /^A new build is deployed\./);
    await page.evaluate(() => (window.beforeRefresh = true));
    await pill.click();
    await page.waitForFunction(() => window.beforeRefresh === undefined);
  } finally {
    await page.close();
    await site.close();
  }
});

for (const [what, answer] of [
  ['404', { status: 404 }],
  ['not JSON', { body: '{"build":' }],
  ['its own build id', { body: '{"build":"build 918"}' }],
]) {
  test(`a deploy probe answering ${what} shows no pill`, async () => {
    const { site, probes } = await deploy(answer);
    const page = await browser.newPage();
    try {
      await page.goto(`${site.url}/`);
      await page.getByRole('heading', { name: 'Sign in' }).waitFor();
      // Two more probes past the first; by then the first answer has been read.
      for (let i = 0; i < 2; i++) {
        const seen = probes.count;
        await page.evaluate(() => window.dispatchEvent(new Event('focus')));
        while (probes.count === seen) await page.waitForTimeout(50);
      }
      assert.equal(await page.locator('.update-pill').count(), 0);
    } finally {
      await page.close();
      await site.close();
    }
  });
}
