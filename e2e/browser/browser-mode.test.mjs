// The browser version as a user serves it: the browser-mode command serves the
// built site against the local account service, and a new user signs up in
// Chromium. Served without it the built-in service address is a placeholder,
// so the command is what makes sign-in work at all.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../harness/browser.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';
import { PASSWORD } from '../harness/signed-in.mjs';

const COMMAND = fileURLToPath(new URL('../../tools/dev/serve-browser.mjs', import.meta.url));

let browser, service;
const children = [];
before(async () => {
  [browser, service] = await Promise.all([launchBrowser(), startService({ args: ['--auto-confirm'] })]);
});
after(async () => {
  children.forEach((c) => c.kill());
  await browser?.close();
  await service?.stop();
});

/** Runs the command; answers its first line, or its error output once it exits. */
function serve(args, env = {}) {
  const child = spawn(process.execPath, [COMMAND, ...args], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let stderr = '';
  child.stderr.on('data', (c) => (stderr += c));
  return new Promise((resolve) => {
    createInterface({ input: child.stdout }).once('line', (line) => resolve({ line }));
    child.once('exit', (code) => resolve({ code, stderr }));
  });
}

test('the served browser version signs a new user up against the account service it names', async () => {
  const { line } = await serve(['--port', '0'], { LUMARO_ACCOUNT_SERVICE_URL: service.url, LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey });
  assert.match(line, /^serving http:\/\/127\.0\.0\.1:\d+$/);
  const url = line.slice('serving '.length);
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${url}/`);
  await page.getByRole('button', { name: 'Create an account' }).click();
  const email = `served-${Date.now()}@example.test`;
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('heading', { name: 'What can I help with?' }).waitFor({ timeout: 30_000 });
  assert.equal(await page.getByRole('button', { name: email }).getAttribute('title'), `Signed in as ${email}`);
  await context.close();
});

test('without an account service, or with a bad address or port, it says what is missing and stops', async () => {
  const bare = { LUMARO_ACCOUNT_SERVICE_URL: '', LUMARO_ACCOUNT_SERVICE_KEY: '' };
  const cases = [
    [['--port', '0'], bare, /give the account service with --account-url and --anon-key/],
    [['--port', '0', '--account-url', 'not an address', '--anon-key', 'k'], bare, /--account-url is not an address: "not an address"/],
    [['--port', 'eighty', '--account-url', service.url, '--anon-key', 'k'], bare, /--port must be a port number, not "eighty"/],
  ];
  for (const [args, env, text] of cases) {
    const { code, stderr } = await serve(args, env);
    assert.equal(code, 2, stderr);
    assert.match(stderr, text);
  }
});
