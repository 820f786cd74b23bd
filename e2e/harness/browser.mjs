// Debian's Chromium driven by playwright-core, headless, with the flags this
// machine's closed network needs; and the browser-mode set-up the signed-in
// tests share. Its locators press only what a user can reach.
import { chromium } from 'playwright-core';
import { pressOnlyReachable } from './reach.mjs';
import { serveDist } from './static-server.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';
import { startFake } from '../../tools/fakes/providers/test-helpers.mjs';

/** The browser, whose locators press only what a user can reach (reach.mjs). */
export async function launchBrowser(options = {}) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
    ...options,
  });
  const page = await browser.newPage();
  pressOnlyReachable(page.locator('html'));
  await page.close();
  return browser;
}

/**
 * A browser, the built site, the fake providers named in `providers` (as
 * `fakes.venice`, …, their addresses as `hosts`) and, unless `serviceArgs` is
 * null, the local account service started with them, which the site's service
 * configuration then names along with the providers.
 */
export async function startSite({ serviceArgs = ['--auto-confirm'], providers = [] } = {}) {
  const [browser, service, ...started] = await Promise.all([
    launchBrowser(),
    serviceArgs && startService({ args: serviceArgs }),
    ...providers.map((name) => startFake(name)),
  ]);
  const fakes = Object.fromEntries(providers.map((name, i) => [name, started[i]]));
  const hosts = Object.fromEntries(providers.map((name) => [name, fakes[name].base]));
  const config = service && {
    accountService: { url: service.url, anonKey: service.anonKey },
    ...(providers.length ? { providers: hosts } : {}),
  };
  const site = await serveDist(config ? { extraFiles: { '/service-config.json': JSON.stringify(config) } } : undefined);
  return {
    browser, service, site, fakes, hosts,
    async stop() {
      await browser.close();
      await site.close();
      await Promise.all([service?.stop(), ...started.map((f) => f.stop())]);
    },
  };
}
