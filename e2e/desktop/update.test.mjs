import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import CDP from 'chrome-remote-interface';
import { openTrayMenu, run, startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch, pageDriver, EXECUTABLE } from '../harness/desktop.mjs';
import { makeKey, startUpdateHost } from '../../tools/fakes/update-host/harness.mjs';

let display;
let host;
let key;
before(async () => {
  display = await startDisplay({ windowManager: true, tray: true });
  host = await startUpdateHost();
  key = makeKey();
});
after(async () => {
  await host?.stop();
  await display?.stop();
});

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

/** A copy of the program in a folder of its own, whose name holds an apostrophe and a space. */
function installedCopy() {
  const dir = join(mkdtempSync(join(tmpdir(), 'lq-install-')), "O'Neil apps");
  mkdirSync(dir);
  const exe = join(dir, 'lumaro-quarn');
  copyFileSync(EXECUTABLE, exe);
  return { dir, exe };
}

/** Ids of the processes running this very file (its path is unique to the test). */
function processesOf(exe) {
  return readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      return readlinkSync(`/proc/${p}/exe`) === exe;
    } catch {
      return false;
    }
  });
}

/** Ends the processes that a restart started; they are no children of the test. */
function endRestarted(exe) {
  for (const pid of processesOf(exe)) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch {
      // gone already
    }
  }
}

const withinExit = (app) => Promise.race([app.exited, waitFor(() => false, { timeout: 30000, what: 'the program to end' })]);

test('a staged build offers Restart, and Restart starts the new executable from a folder with an apostrophe', async () => {
  const { dir, exe } = installedCopy();
  const dirs = freshHome();
  const app = await launch(appEnv(display, dirs), { executable: exe });
  try {
    assert.deepEqual(await app.main.invoke('update_ready'), { ok: true, value: false });
    writeFileSync(join(dir, 'building.flag'), '');
    assert.deepEqual(await app.main.invoke('build_in_progress'), { ok: true, value: true });

    const later = new Date(Date.now() + 60000);
    utimesSync(exe, later, later);
    const label = await waitFor(() => app.main.evaluate(`document.querySelector('.update-escape .update-pill')?.textContent`),
      { timeout: 30000, what: 'the update pill' });
    assert.equal(label, '⟳ Update ready — Restart');
    assert.equal(await app.main.evaluate(`document.querySelector('.building-pill')`), null,
      'the building pill stays out of the pages before the frame');

    await app.main.evaluate(`document.querySelector('.update-pill').click()`);
    assert.equal((await withinExit(app)).code, 0);
    // The new process serves the same DevTools port, inherited through the helper.
    const target = await waitFor(async () => {
      const list = await CDP.List({ host: '127.0.0.1', port: app.port }).catch(() => []);
      return list.find((t) => t.type === 'page' && t.url.includes('index.html'));
    }, { timeout: 60000, what: 'the restarted program' });
    const page = pageDriver(await CDP({ host: '127.0.0.1', port: app.port, target }));
    await waitFor(() => page.evaluate('typeof window.__LQ_NATIVE__ === "object"'), { what: 'the bridge after restart' });
    assert.equal(processesOf(exe).length, 1);
    await page.close();
  } finally {
    await app.stop();
    endRestarted(exe);
  }
});

test('a staged build whose executable is gone fails with the folder named', async () => {
  const { dir, exe } = installedCopy();
  const app = await launch(appEnv(display, freshHome()), { executable: exe });
  try {
    // The running file is deleted and no other candidate stands beside it.
    const { rmSync } = await import('node:fs');
    rmSync(exe);
    assert.deepEqual(await app.main.invoke('apply_update'),
      { ok: false, error: `no lumaro-quarn exe found near ${join(dir, 'lumaro-quarn')}` });
    assert.equal(app.child.exitCode, null);
  } finally {
    await app.stop();
  }
});

/** A release whose package is a small program reporting its pid and version into `mark`. */
function releasePackage(version, mark) {
  const file = join(host.root, `LumaroQuarn-${version}`);
  writeFileSync(file, `#!/bin/sh\necho "$$ ${version}" > '${mark}'\n`, { mode: 0o644 });
  return file;
}

test('a published release installs from the interface and the program restarts into it', async () => {
  const { exe } = installedCopy();
  const mark = join(mkdtempSync(join(tmpdir(), 'lq-mark-')), 'started');
  const pkg = releasePackage('0.2.0', mark);
  host.publish('0.2.0', 'LumaroQuarn-0.2.0', key.sign(pkg));
  const env = appEnv(display, freshHome(), { LUMARO_UPDATE_ENDPOINT: host.endpoint, LUMARO_UPDATE_PUBKEY: key.publicKey });
  const app = await launch(env, { executable: exe });
  try {
    const label = await waitFor(() => app.main.evaluate(`document.querySelector('.update-pill')?.textContent`),
      { timeout: 30000, what: 'the install pill' });
    assert.equal(label, '⟳ Update ready — Install 0.2.0');
    await app.main.evaluate(`document.querySelector('.update-pill').click()`);
    assert.equal((await withinExit(app)).code, 0);
    const started = await waitFor(() => existsSync(mark) && readFileSync(mark, 'utf8').trim(), { timeout: 30000, what: 'the new version' });
    const [pid, version] = started.split(' ');
    assert.equal(version, '0.2.0');
    assert.notEqual(Number(pid), app.child.pid);
    assert.equal(sha256(exe), sha256(pkg));
  } finally {
    await app.stop();
  }
});

test('a package that does not verify is refused and the program runs on unchanged', async () => {
  const { exe } = installedCopy();
  const before = sha256(exe);
  const pkg = releasePackage('0.3.0', '/dev/null');
  const good = key.sign(pkg);
  const foreign = makeKey().sign(pkg);
  const env = appEnv(display, freshHome(), { LUMARO_UPDATE_ENDPOINT: host.endpoint, LUMARO_UPDATE_PUBKEY: key.publicKey });
  const app = await launch(env, { executable: exe });
  try {
    for (const [what, arrange, error] of [
      ['one flipped byte', () => {
        const bytes = readFileSync(pkg);
        bytes[3] ^= 1;
        writeFileSync(join(host.root, 'flipped-0.3.0'), bytes);
        host.publish('0.3.0', 'flipped-0.3.0', good);
      }, 'the signature verification failed'],
      ['another key', () => host.publish('0.3.0', 'LumaroQuarn-0.3.0', foreign), 'the signature was made with another key'],
    ]) {
      arrange();
      assert.deepEqual(await app.main.invoke('plugin:updater|check'), { ok: true, value: { version: '0.3.0' } }, what);
      assert.deepEqual(await app.main.invoke('plugin:updater|download_and_install', { version: '0.3.0' }),
        { ok: false, error }, what);
      assert.equal(sha256(exe), before, what);
      assert.deepEqual(readdirSync(join(exe, '..')), ['lumaro-quarn'], what);
      assert.equal(app.child.exitCode, null, what);
    }
  } finally {
    await app.stop();
  }
});

test("the tray's Update asks, installs the verified release and restarts into it", async () => {
  const { exe } = installedCopy();
  const mark = join(mkdtempSync(join(tmpdir(), 'lq-mark-')), 'started');
  const pkg = releasePackage('0.2.1', mark);
  host.publish('0.2.1', 'LumaroQuarn-0.2.1', key.sign(pkg));
  const env = appEnv(display, freshHome(), { LUMARO_UPDATE_ENDPOINT: host.endpoint, LUMARO_UPDATE_PUBKEY: key.publicKey });
  const app = await launch(env, { executable: exe });
  try {
    await openTrayMenu(display.env, app.child.pid);
    for (let i = 0; i < 5; i++) run('xdotool', ['key', 'Up'], display.env);  // from the bottom: Update
    run('xdotool', ['key', 'Return'], display.env);
    const dialog = await waitFor(() => run('xdotool', ['search', '--onlyvisible', '--name', '^Update$'], display.env).trim(),
      { timeout: 30000, what: 'the question' });
    run('xdotool', ['windowactivate', '--sync', dialog.split('\n')[0], 'key', 'Return'], display.env);  // "Install update"
    assert.equal((await withinExit(app)).code, 0);
    const started = await waitFor(() => existsSync(mark) && readFileSync(mark, 'utf8').trim(), { timeout: 30000, what: 'the new version' });
    assert.equal(started.split(' ')[1], '0.2.1');
    assert.equal(sha256(exe), sha256(pkg));
  } finally {
    await app.stop();
  }
});
