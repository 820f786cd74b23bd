import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, renameSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import CDP from 'chrome-remote-interface';
import { run, startDisplay, trayPanel, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch, pageDriver, EXECUTABLE } from '../harness/desktop.mjs';
import { startAccessibility } from '../harness/accessibility.mjs';
import { makeKey, startUpdateHost } from '../../tools/fakes/update-host/harness.mjs';

let display;
let a11y;
let host;
let key;
before(async () => {
  display = await startDisplay({ windowManager: true, tray: true });
  a11y = await startAccessibility(display.env);
  host = await startUpdateHost();
  key = makeKey();
});
after(async () => {
  await host?.stop();
  await a11y?.stop();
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

    // The build writes the new executable while its marker still stands: nothing is ready yet.
    const later = new Date(Date.now() + 60000);
    utimesSync(exe, later, later);
    assert.deepEqual(await app.main.invoke('update_ready'), { ok: true, value: false });
    assert.deepEqual(await app.main.invoke('apply_update'),
      { ok: false, error: 'a new build is still being written; restart once it is done' });
    assert.equal(app.child.exitCode, null);
    rmSync(join(dir, 'building.flag'));
    const label = await waitFor(() => app.main.evaluate(`document.querySelector('.update-escape .update-pill')?.textContent`),
      { timeout: 30000, what: 'the update pill' });
    assert.equal(label, '⟳ Update ready — Restart');
    assert.equal(await app.main.evaluate(`document.querySelector('.building-pill')`), null,
      'the building pill stays out of the pages before the frame');

    await app.main.click(`document.querySelector('.update-pill')`, 'the update pill');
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
    await app.main.click(`document.querySelector('.update-pill')`, 'the update pill');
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

test('a package that does not verify, comes from a file address or replays an old build as newer is refused, and the program runs on unchanged', async () => {
  const { exe } = installedCopy();
  const before = sha256(exe);
  const pkg = releasePackage('0.3.0', '/dev/null');
  const good = key.sign(pkg);
  const foreign = makeKey().sign(pkg);
  const asReleased = key.sign(pkg, 'timestamp:1765000000\tfile:LumaroQuarn-0.3.0\tversion:0.3.0');
  const env = appEnv(display, freshHome(), { LUMARO_UPDATE_ENDPOINT: host.endpoint, LUMARO_UPDATE_PUBKEY: key.publicKey });
  const app = await launch(env, { executable: exe });
  try {
    for (const [what, version, arrange, error] of [
      ['one flipped byte', '0.3.0', () => {
        const bytes = readFileSync(pkg);
        bytes[3] ^= 1;
        writeFileSync(join(host.root, 'flipped-0.3.0'), bytes);
        host.publish('0.3.0', 'flipped-0.3.0', good);
      }, 'the signature verification failed'],
      ['another key', '0.3.0', () => host.publish('0.3.0', 'LumaroQuarn-0.3.0', foreign), 'the signature was made with another key'],
      ['a file address', '0.3.0', () => host.publish('0.3.0', `file://${pkg}`, good),
        `the update address is not an https address: file://${pkg}`],
      ['a redirect to a file address', '0.3.0',
        () => host.publish('0.3.0', `LumaroQuarn-0.3.0?redirect=${encodeURIComponent(`file://${pkg}`)}`, good),
        `the update address is not an https address: file://${pkg}`],
      ['an old signed build offered as 99.0.0', '99.0.0', () => host.publish('99.0.0', 'LumaroQuarn-0.3.0', asReleased),
        'the signature is for version 0.3.0, not 99.0.0'],
    ]) {
      arrange();
      assert.deepEqual(await app.main.invoke('plugin:updater|check'), { ok: true, value: { version } }, what);
      assert.deepEqual(await app.main.invoke('plugin:updater|download_and_install', { version }),
        { ok: false, error }, what);
      assert.equal(sha256(exe), before, what);
      assert.deepEqual(readdirSync(join(exe, '..')), ['lumaro-quarn'], what);
      assert.equal(app.child.exitCode, null, what);
    }
  } finally {
    await app.stop();
  }
});

const visibleWindows = (pid) => run('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '.*'], display.env)
  .trim().split('\n').filter(Boolean);

const updateDialogs = () => run('xdotool', ['search', '--onlyvisible', '--name', '^Update$'], display.env)
  .trim().split('\n').filter(Boolean);

/** Opens the tray menu and picks Update; returns once the menu has closed again. */
async function pressTrayUpdate(app) {
  const panel = trayPanel(display.env);
  await waitFor(() => run('xwininfo', ['-id', panel, '-tree'], display.env).includes('"lumaro-quarn"'), { what: 'the tray icon' });
  const shown = visibleWindows(app.child.pid);
  const opened = () => visibleWindows(app.child.pid).filter((w) => !shown.includes(w));
  // A click that lands while the program still holds its input (a modal dialog closing) opens nothing: click again.
  let menu;
  for (let attempt = 1; !menu; attempt++) {
    run('xdotool', ['mousemove', '--window', panel, '12', '16', 'click', '3'], display.env);
    menu = await waitFor(() => opened().length && opened(), { what: 'the tray menu', timeout: 5000 }).catch((e) => {
      if (attempt === 3) throw e;
    });
  }
  for (let i = 0; i < 5; i++) run('xdotool', ['key', 'Up'], display.env);  // from the bottom: Update
  run('xdotool', ['key', 'Return'], display.env);
  await waitFor(() => !visibleWindows(app.child.pid).some((w) => menu.includes(w)), { what: 'the tray menu to close' });
}

/** The one open Update dialog, read off its widgets, once its text is `text`; and its window. */
async function readDialog(text) {
  const [dialog] = await waitFor(() => {
    const open = a11y.dialogs('Update');
    return open.length && open.some((d) => d.text === text) && open;
  }, { timeout: 30000, what: `the dialog saying ${JSON.stringify(text)}` });
  assert.equal(a11y.dialogs('Update').length, 1, 'one dialog at a time');
  const [id] = updateDialogs();
  return { id, ...dialog };
}

const closeDialog = async (id, key) => {
  run('xdotool', ['windowactivate', '--sync', id, 'key', key], display.env);
  await waitFor(() => updateDialogs().length === 0, { what: 'the dialog to close' });
};

test("the tray's Update runs one check at a time and answers in its dialogs", async () => {
  const { exe } = installedCopy();
  const pkg = releasePackage('0.2.2', '/dev/null');
  host.publish('0.2.2', 'LumaroQuarn-0.2.2', key.sign(pkg));
  const env = appEnv(display, freshHome(), { LUMARO_UPDATE_ENDPOINT: host.endpoint, LUMARO_UPDATE_PUBKEY: key.publicKey, ...a11y.env });
  const app = await launch(env, { executable: exe });
  const checks = () => host.log.filter((line) => line === 'GET /latest.json').length;
  const hold = join(host.root, 'latest.hold');
  try {
    // Once the page has found the release it checks no more, so every further request is the tray's.
    await waitFor(() => app.main.evaluate(`document.querySelector('.update-pill')?.textContent`), { timeout: 30000, what: 'the install pill' });
    const before = checks();

    writeFileSync(hold, '');
    await pressTrayUpdate(app);
    await waitFor(() => checks() === before + 1, { what: 'the first check' });
    await pressTrayUpdate(app);  // while the check still waits for the host
    rmSync(hold);
    const question = await readDialog(
      'Version 0.2.2 is available. Install it now? Lumaro Quarn will close and restart. Save any unfinished work first.');
    assert.deepEqual(question.buttons, ['Install update', 'Cancel']);
    // A press while the question is open: the tray does not even open its menu under the dialog.
    run('xdotool', ['mousemove', '--window', trayPanel(display.env), '12', '16', 'click', '3'], display.env);
    await closeDialog(question.id, 'Escape');  // Cancel

    host.publish('0.1.0', 'LumaroQuarn-0.2.2', key.sign(pkg));
    await pressTrayUpdate(app);
    const upToDate = await readDialog('Lumaro Quarn is up to date.');
    assert.deepEqual(upToDate.buttons, ['OK']);
    // The second and third presses started nothing: a check of theirs would have reached the host before this one.
    await waitFor(() => checks() >= before + 2, { what: "the host's log of the last check" });
    assert.equal(checks(), before + 2, host.log.join('\n'));
    await closeDialog(upToDate.id, 'Return');

    writeFileSync(join(host.root, 'latest.status'), '404');
    await pressTrayUpdate(app);
    const failed = await readDialog('Update failed: Could not fetch a valid release JSON from the remote\nYou can try Update again.');
    assert.deepEqual(failed.buttons, ['OK']);
    await closeDialog(failed.id, 'Return');
    assert.equal(app.child.exitCode, null);
  } finally {
    rmSync(hold, { force: true });
    rmSync(join(host.root, 'latest.status'), { force: true });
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
    await pressTrayUpdate(app);
    const [dialog] = await waitFor(() => updateDialogs().length && updateDialogs(), { timeout: 30000, what: 'the question' });
    run('xdotool', ['windowactivate', '--sync', dialog, 'key', 'Return'], display.env);  // "Install update"
    assert.equal((await withinExit(app)).code, 0);
    const started = await waitFor(() => existsSync(mark) && readFileSync(mark, 'utf8').trim(), { timeout: 30000, what: 'the new version' });
    assert.equal(started.split(' ')[1], '0.2.1');
    assert.equal(sha256(exe), sha256(pkg));
  } finally {
    await app.stop();
  }
});

test('the interface relaunch starts the executable that an update renamed over the running one', async () => {
  const { dir, exe } = installedCopy();
  const mark = join(mkdtempSync(join(tmpdir(), 'lq-mark-')), 'started');
  const app = await launch(appEnv(display, freshHome()), { executable: exe });
  try {
    const next = join(dir, '.next');
    writeFileSync(next, `#!/bin/sh\necho "$$" > '${mark}'\n`, { mode: 0o755 });
    renameSync(next, exe);
    app.main.evaluate('window.__LQ_NATIVE__.invoke("plugin:process|restart"), true').catch(() => {});
    assert.equal((await withinExit(app)).code, 0);
    const pid = await waitFor(() => existsSync(mark) && readFileSync(mark, 'utf8').trim(), { timeout: 30000, what: 'the renamed-in executable' });
    assert.notEqual(Number(pid), app.child.pid);
  } finally {
    await app.stop();
  }
});

test('start-up removes the temporary files of writes and updates that a kill left, and no live one', async () => {
  const { dir, exe } = installedCopy();
  const dirs = freshHome();
  const ended = spawnSync('true').pid;  // a process that has ended
  mkdirSync(join(dirs.data, 'chats'), { recursive: true });
  const leftovers = [
    join(dirs.data, `.settings.json.${ended}-0.tmp`),
    join(dirs.data, 'chats', `.c1.json.${ended}-4.tmp`),
    join(dir, `.lumaro-quarn-update-${ended}-Ab12Cd`),
  ];
  const kept = [
    join(dirs.data, `.settings.json.${process.pid}-0.tmp`),  // a live writer's
    join(dir, `.lumaro-quarn-update-${process.pid}-Ab12Cd`),
    join(dirs.data, 'notes.tmp'),
  ];
  for (const file of [...leftovers, ...kept]) writeFileSync(file, 'partial');
  const app = await launch(appEnv(display, dirs), { executable: exe });
  try {
    await waitFor(() => leftovers.every((f) => !existsSync(f)), { what: 'the leftovers to go' });
    assert.deepEqual(kept.filter((f) => !existsSync(f)), []);
  } finally {
    await app.stop();
  }
});
