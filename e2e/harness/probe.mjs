// The probe bundle (web/testing/probe.ts): the real interface modules, for
// tests to drive inside a real page as window.__lqProbe.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT } from './desktop.mjs';

let source;
let styles;

/** Builds the probe once per test process, into a folder of its own, and returns its script text. */
export function probeSource() {
  if (!source) {
    const outDir = mkdtempSync(join(tmpdir(), 'lq-probe-'));
    // Test files build at the same time, each into its own folder: Vite's one-build-per-project lock would fail all but one.
    execFileSync('npx', ['vite', 'build', '--config', 'testing/vite.probe.config.ts', '--outDir', outDir, '--bypass-lock'], {
      cwd: join(ROOT, 'web'), stdio: ['ignore', 'ignore', 'inherit'],
    });
    source = readFileSync(join(outDir, 'probe.js'), 'utf8');
    const css = join(outDir, 'lumaro-quarn-web.css');
    styles = existsSync(css) ? readFileSync(css, 'utf8') : '';
  }
  return source;
}

/** The style sheet built beside the probe, for tests that mount components. */
export function probeStyles() {
  probeSource();
  return styles;
}

/** Injects the probe into a desktop page driver (e2e/harness/desktop.mjs). */
export async function injectProbe(page) {
  await page.evaluate(`${probeSource()}\n;typeof window.__lqProbe`);
}

/** Injects the probe into a Playwright page (open the context with bypassCSP). */
export async function injectProbeInBrowser(page) {
  await page.evaluate(probeSource());
}

/**
 * A blank page at `/e2e/<name>` of the static site `site`, with the probe in
 * it, in a context of its own from which nothing leaves loopback. The page is
 * answered by the test, so Chromium does not count it as a loopback page: it
 * reaches the fakes on loopback only with the local-network permission.
 */
export async function loopbackProbePage(browser, site, name) {
  const context = await browser.newContext({ bypassCSP: true, permissions: ['local-network-access'] });
  await context.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
  const address = `${site.url}/e2e/${name}`;
  await context.route(address, (route) => route.fulfill({ contentType: 'text/html', body: `<!doctype html><title>${name}</title><body></body>` }));
  const page = await context.newPage();
  await page.goto(address);
  await injectProbeInBrowser(page);
  return { context, page, close: () => context.close() };
}
