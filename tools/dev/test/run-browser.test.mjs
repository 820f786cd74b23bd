// `tools/dev/run.sh --browser` as a user starts it: the site and the local
// account service come up, and the service's later lines (the mail lines its
// README tells a user to follow) reach the command's output.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const RUN = resolve(import.meta.dirname, '../run.sh');

test('the browser run shows the account service\'s mail lines and no shell error', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'lq-run-browser-'));
  const child = spawn(RUN, ['--browser', '--port', '0'], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config') },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  t.after(() => {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // already ended
    }
    rmSync(home, { recursive: true, force: true });
  });
  let out = '';
  let err = '';
  const waiters = [];
  const check = () => waiters.forEach((w) => w());
  child.stdout.on('data', (d) => { out += d; check(); });
  child.stderr.on('data', (d) => { err += d; check(); });
  child.on('exit', check);
  const line = (pattern) => new Promise((resolvePromise, reject) => {
    const w = () => {
      const m = pattern.exec(out);
      if (m) resolvePromise(m);
      else if (child.exitCode !== null) reject(new Error(`run.sh ended (${child.exitCode}) before ${pattern}:\n${out}\n${err}`));
    };
    waiters.push(w);
    w();
  });

  const [, site] = await line(/^serving (\S+)$/m);
  const [, service] = await line(/^account service (\S+)$/m);
  const { accountService } = await (await fetch(`${site}/service-config.json`)).json();
  const auth = (path, body) => fetch(`${service}/auth/v1/${path}`, {
    method: 'POST', headers: { apikey: accountService.anonKey, 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  assert.equal((await auth('signup', { email: 'runner@example.test', password: 'runner-pass' })).status, 200);
  assert.equal((await auth('recover', { email: 'runner@example.test' })).status, 200);
  await line(/^mail recovery to runner@example\.test: \S+$/m);
  assert.doesNotMatch(err, /Bad file descriptor/);
});
