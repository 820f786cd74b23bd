// Debian's Chromium driven by playwright-core, headless, with the flags this
// machine's closed network needs.
import { chromium } from 'playwright-core';

export async function launchBrowser(options = {}) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
    ...options,
  });
}
