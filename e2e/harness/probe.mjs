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
    execFileSync('npx', ['vite', 'build', '--config', 'testing/vite.probe.config.ts', '--outDir', outDir], {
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
