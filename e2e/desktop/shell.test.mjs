import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { once } from 'node:events';
import { join } from 'node:path';
import { startDisplay, run, waitFor, openTrayMenu } from '../harness/display.mjs';
import { appEnv, freshHome, launch, EXECUTABLE } from '../harness/desktop.mjs';
import { findWindow, geometry, isMinimised, activeWindow } from '../harness/windows.mjs';

const TITLE = 'Lumaro Quarn Desktop (Beta)';
let display;

before(async () => {
  display = await startDisplay({ windowManager: true, tray: true });
});
after(() => display?.stop());

test('the main window shows the embedded interface and keeps its minimum size', async () => {
  const dirs = freshHome();
  const app = await launch(appEnv(display, dirs));
  try {
    assert.match(await app.main.evaluate('location.href'), /^lq:\/\/app\/index\.html$/);
    await waitFor(() => app.main.evaluate('document.body.innerText.includes("Sign in")'), { what: 'the interface' });
    // The web profile (localStorage, IndexedDB) is private to the user.
    for (const dir of ['lumaro-quarn', 'lumaro-quarn/web-profile']) {
      assert.equal(statSync(join(dirs.xdgData, dir)).mode & 0o777, 0o700, dir);
    }
    const png = await app.main.screenshot();
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    // Xvfb has no GPU (its OpenGL, where it has one, is Mesa's rasteriser): the window draws in software, and says so.
    assert.match(app.output(), /^drawing in software: OpenGL (here is (llvmpipe|softpipe|swrast)|does not start here)/m);
    const id = await findWindow(display.env, TITLE);
    run('xdotool', ['windowsize', id, '300', '200'], display.env);
    await waitFor(() => geometry(display.env, id).width > 0);
    await new Promise((r) => setTimeout(r, 300));
    const { width, height } = geometry(display.env, id);
    assert.ok(width >= 720 && height >= 520, `window shrank to ${width}x${height}`);
  } finally {
    await app.stop();
  }
});

test('a drawing backend the user chose stands', async () => {
  const app = await launch(appEnv(display, freshHome(), { QSG_RHI_BACKEND: 'opengl' }));
  try {
    await waitFor(() => app.main.evaluate('document.body.innerText.includes("Sign in")'), { what: 'the interface' });
    assert.doesNotMatch(app.output(), /drawing in software/);
  } finally {
    await app.stop();
  }
});

test('commands answer through the bridge with their own texts', async () => {
  const dirs = freshHome();
  const app = await launch(appEnv(display, dirs, { LUMARO_DATA_DIR: `  ${dirs.home}/custom data//  ` }));
  try {
    assert.deepEqual(await app.main.invoke('data_dir'), { ok: true, value: `${dirs.home}/custom data` });
    assert.deepEqual(await app.main.invoke('Data_dir'), { ok: false, error: 'Command Data_dir not found' });
    assert.equal(await app.main.evaluate('typeof window.__LQ_NATIVE__.listen(\'x\', () => {})'), 'function');
  } finally {
    await app.stop();
  }
});

test('a second launch through a deep link hands over and brings the first window forward', async () => {
  const dirs = freshHome();
  const env = appEnv(display, dirs);
  const app = await launch(env);
  try {
    const id = await findWindow(display.env, TITLE);
    run('xdotool', ['windowminimize', id], display.env);
    await waitFor(() => isMinimised(display.env, id), { what: 'minimised main window' });
    const second = spawn(EXECUTABLE, ['lumaroquarn://x'], { env, stdio: 'ignore' });
    const [code] = await once(second, 'exit');
    assert.equal(code, 0);
    await waitFor(() => !isMinimised(display.env, id), { what: 'restored main window' });
    await waitFor(() => activeWindow(display.env) === id, { what: 'focused main window' });
    assert.equal(app.child.exitCode, null, 'the first instance keeps running');
  } finally {
    await app.stop();
  }
});

test('one data folder spelled three ways runs one instance; two folders run side by side, each with its own page storage', async () => {
  const dirs = freshHome();
  const spellings = [dirs.data, join(dirs.home, '.', 'LumaroQuarn-Data'), `${dirs.home}//LumaroQuarn-Data`];
  const children = spellings.map((folder) => {
    const child = spawn(EXECUTABLE, [], { env: appEnv(display, dirs, { LUMARO_DATA_DIR: folder }), stdio: 'ignore' });
    child.ended = once(child, 'exit').then(([code]) => code);
    return child;
  });
  let others;
  try {
    // Two hand over and end with 0; the one left runs.
    await waitFor(() => children.filter((c) => c.exitCode !== null).length === 2, { what: 'two launches to hand over', timeout: 60000 });
    assert.deepEqual(children.filter((c) => c.exitCode !== null).map((c) => c.exitCode), [0, 0]);
    assert.equal(children.filter((c) => c.exitCode === null).length, 1);

    // Another data folder of the same user is an instance of its own, and its
    // page storage opens beside the first's (the default folder's stays where it was).
    const other = join(dirs.home, 'Other-Data');
    others = [await launch(appEnv(display, dirs, { LUMARO_DATA_DIR: other })),
      await launch(appEnv(display, dirs, { LUMARO_DATA_DIR: join(dirs.home, 'Third-Data') }))];
    for (const [i, app] of others.entries()) {
      const stored = await app.main.evaluate(`(localStorage.setItem('lq-test', 'folder ${i}'), new Promise((resolve) => {
        const open = indexedDB.open('lq-test-${i}');
        open.onsuccess = () => resolve(localStorage.getItem('lq-test'));
        open.onerror = () => resolve('indexedDB: ' + open.error);
      }))`);
      assert.equal(stored, `folder ${i}`);
      assert.doesNotMatch(app.output(), /LevelDB|LOCK/);
      assert.equal(app.child.exitCode, null);
    }
    const profiles = readdirSync(join(dirs.xdgData, 'lumaro-quarn')).filter((n) => n.startsWith('web-profile')).sort();
    assert.equal(profiles.length, 3, profiles.join(' '));
    assert.ok(profiles.includes('web-profile'), 'the default folder keeps its storage');
  } finally {
    for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
    await Promise.all(children.map((c) => c.ended));
    for (const app of others ?? []) await app.stop();
  }
});

test('the page\'s alert, confirm and prompt carry the program\'s name', async () => {
  const dirs = freshHome();
  const app = await launch(appEnv(display, dirs));
  const titled = () => run('xdotool', ['search', '--onlyvisible', '--name', `^${TITLE.replace(/[()]/g, '\\$&')}$`], display.env)
    .trim().split('\n').filter(Boolean);
  try {
    const main = await findWindow(display.env, TITLE);
    for (const [call, answer] of [['confirm("Delete it?")', true], ['prompt("Name?", "draft")', 'draft'], ['alert("Saved")', undefined]]) {
      await app.main.evaluate(`(window.answered = 'pending', setTimeout(() => { window.answered = ${call}; }), true)`);
      const box = await waitFor(() => titled().find((id) => id !== main), { what: `the box of ${call}` });
      assert.equal(run('xdotool', ['search', '--name', 'Javascript'], display.env).trim(), '');
      run('xdotool', ['windowactivate', '--sync', box, 'key', 'Return'], display.env);
      await waitFor(async () => (await app.main.evaluate('window.answered')) !== 'pending', { what: `the answer to ${call}` });
      assert.equal(await app.main.evaluate('window.answered'), answer);
    }
  } finally {
    await app.stop();
  }
});

// The tray menu: right click on the icon, then keys; the last two entries end the program.
async function chooseTrayEntry(app, stepsUp) {
  await openTrayMenu(display.env, app.child.pid);
  for (let i = 0; i < stepsUp; i++) run('xdotool', ['key', 'Up'], display.env);
  run('xdotool', ['key', 'Return'], display.env);
}

for (const [entry, stepsUp] of [['force-quit', 1], ['close-sidekick', 2]]) {
  test(`the tray entry ${entry} ends the program with code 0`, async () => {
    const dirs = freshHome();
    const app = await launch(appEnv(display, dirs));
    try {
      await chooseTrayEntry(app, stepsUp);
      const { code } = await Promise.race([app.exited, new Promise((_, rej) => setTimeout(() => rej(new Error('still running')), 10000))]);
      assert.equal(code, 0);
    } finally {
      await app.stop();
    }
  });
}

test('the main window closing under its open message box ends the program with code 0', async () => {
  const dirs = freshHome();
  const app = await launch(appEnv(display, dirs));
  try {
    app.main.invoke('plugin:dialog|message', { message: 'Still there?', options: { title: 'Question' } }).catch(() => {});
    await waitFor(() => run('xdotool', ['search', '--name', '^Question$'], display.env).trim() !== '', { what: 'the message box' });
    app.main.invoke('plugin:window|close').catch(() => {});
    const { code, signal } = await Promise.race([app.exited, new Promise((_, rej) => setTimeout(() => rej(new Error('still running')), 30000))]);
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
  } finally {
    await app.stop();
  }
});

test('started as root with the sandbox on, it says in one line why it does not start and how to run it', { skip: process.getuid() !== 0 && 'needs root' }, async () => {
  const env = appEnv(display, freshHome());
  delete env.QTWEBENGINE_DISABLE_SANDBOX;
  env.QTWEBENGINE_CHROMIUM_FLAGS = '--disable-gpu';
  const child = spawn(EXECUTABLE, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  const [code] = await once(child, 'exit');
  assert.equal(code, 101);
  const lines = err.trim().split('\n');
  assert.equal(lines.length, 1, err);
  assert.match(lines[0], /as root .* QTWEBENGINE_DISABLE_SANDBOX=1/);
});

test('closing the main window by its frame ends the program with code 0', async () => {
  const dirs = freshHome();
  const app = await launch(appEnv(display, dirs));
  try {
    const id = await findWindow(display.env, TITLE);
    run('xdotool', ['windowactivate', '--sync', id, 'key', '--clearmodifiers', 'alt+F4'], display.env);
    const { code } = await Promise.race([app.exited, new Promise((_, rej) => setTimeout(() => rej(new Error('still running')), 10000))]);
    assert.equal(code, 0);
  } finally {
    await app.stop();
  }
});
