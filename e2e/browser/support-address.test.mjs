// The terms and privacy pages name the support address the deployment sets
// (its /service-config.json, as the interface reads it), else the one the build
// names; with neither they name none, and never a built-in placeholder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../harness/browser.mjs';
import { serveDist } from '../harness/static-server.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

const deployed = JSON.stringify({ accountService: null, supportEmail: 'deploy@example.test' });
const built = JSON.stringify({ supportEmail: 'built@example.test' });

for (const [what, extraFiles, address] of [
  ['the deployment names one', { '/service-config.json': deployed, '/site/support.json': built }, 'deploy@example.test'],
  ['only the build names one', { '/site/support.json': built }, 'built@example.test'],
  ['neither names one', { '/site/support.json': JSON.stringify({ supportEmail: '' }) }, null],
]) {
  test(`the terms and privacy pages when ${what}`, async () => {
    const site = await serveDist({ extraFiles });
    const page = await browser.newPage();
    try {
      for (const path of ['/terms', '/privacy']) {
        // Once the page has read the addresses and nothing more is on its way.
        await page.goto(`${site.url}${path}`, { waitUntil: 'networkidle' });
        const contact = page.locator('[data-support-contact]');
        if (address) {
          await contact.waitFor({ state: 'visible' });
          const link = contact.getByRole('link', { name: address });
          assert.equal(await link.getAttribute('href'), `mailto:${address}`, path);
        } else {
          assert.equal(await contact.isVisible(), false, path);
        }
        assert.ok(!(await page.content()).includes('.invalid'), `${path} names no placeholder address`);
      }
    } finally {
      await page.close();
      await site.close();
    }
  });
}
