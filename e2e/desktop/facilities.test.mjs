// The platform facilities a page reaches through the bridge, in the real
// shell: opener (with a stand-in xdg-open that only notes what it was given),
// outside links and window.open, downloads, dialogs, clipboard, dragging files
// out and dropping them onto a page, path helpers, app info, exit and restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import CDP from 'chrome-remote-interface';
import { fakeOpener } from '../harness/fake-opener.mjs';
import { startDisplay, run, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch } from '../harness/desktop.mjs';

let display, app, dirs, openedSoFar;

const ok = (value) => ({ ok: true, value });
const bridgeReady = (page) =>
  waitFor(() => page.evaluate('typeof window.__LQ_NATIVE__ === "object" && document.readyState === "complete"'),
    { what: 'the page bridge' });
const xWindow = (title) => run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], display.env).trim().split('\n')[0];

before(async () => {
  display = await startDisplay({ windowManager: true });
  dirs = freshHome();
  const opener = fakeOpener();
  openedSoFar = opener.opened;
  // A fake capture device and no automatic grant: the shell itself answers the pages' microphone requests.
  const env = appEnv(display, dirs, { PATH: `${opener.bin}:${process.env.PATH}`, BROWSER: '',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --use-fake-device-for-media-stream' });
  delete env.DBUS_SESSION_BUS_ADDRESS;
  app = await launch(env);
});

after(async () => {
  await app?.stop();
  await display?.stop();
});

test('the opener hands outside addresses and documents to the system, never programs', async () => {
  mkdirSync(join(dirs.home, 'notes'));
  const notes = join(dirs.home, 'notes', 'plan.md');
  writeFileSync(notes, '# plan\n');
  const script = join(dirs.home, 'notes', 'run.sh');
  writeFileSync(script, '#!/bin/sh\ntouch /tmp/ran\n', { mode: 0o755 });
  const entry = join(dirs.home, 'notes', 'tool.desktop');
  writeFileSync(entry, '[Desktop Entry]\nType=Application\nExec=xterm\n', { mode: 0o644 });

  assert.deepEqual(await app.main.invoke('plugin:opener|open_url', { url: 'https://example.com/a?b=1' }), ok(null));
  assert.deepEqual(await app.main.invoke('plugin:opener|open_path', { path: notes }), ok(null));
  assert.deepEqual(await app.main.invoke('plugin:opener|reveal_item_in_dir', { path: notes }), ok(null));
  for (const [command, args, error] of [
    ['open_url', { url: 'file:///etc/passwd' }, 'address not allowed by the opener scope (http, https, mailto, tel): file:///etc/passwd'],
    ['open_url', { url: 'https://example.com/', with: 'xterm' }, 'opening with a chosen program is not supported: xterm'],
    ['open_path', { path: script }, `open_path does not run programs: ${script} is executable`],
    ['open_path', { path: entry }, `open_path does not run programs: ${entry} has the type application/x-desktop`],
    ['open_path', { path: '/etc/hosts' }, 'forbidden path: /etc/hosts is outside the folders this window may use'],
  ]) {
    assert.deepEqual(await app.main.invoke(`plugin:opener|${command}`, args), { ok: false, error }, command);
  }
  await waitFor(() => openedSoFar().length >= 3, { what: 'xdg-open to be called' });
  const seen = openedSoFar().map((line) => line.replace(/^file:\/\//, ''));
  assert.deepEqual(seen, ['https://example.com/a?b=1', notes, join(dirs.home, 'notes')]);
});

test('window.open and links to outside addresses go to the system browser and the page stays', async () => {
  const before = openedSoFar().length;
  await app.main.evaluate(`window.open('https://example.org/popup'); true`);
  await app.main.evaluate(`(() => { const a = document.createElement('a'); a.href = 'https://example.org/link';
    document.body.append(a); a.click(); a.remove(); return true; })()`);
  await waitFor(() => openedSoFar().length >= before + 2, { what: 'both addresses handed over' });
  assert.deepEqual(openedSoFar().slice(before), ['https://example.org/popup', 'https://example.org/link']);
  assert.equal(await app.main.evaluate('location.href'), 'lq://app/index.html');
  const targets = await CDP.List({ host: '127.0.0.1', port: app.port });
  assert.ok(!targets.some((t) => t.url.includes('example.org')), 'no page loaded the outside address');
});

test('a window without the opener right hands no address to the system browser', async () => {
  assert.deepEqual(await app.main.invoke('plugin:webview|create_webview_window', { label: 'sidekick-preview',
    options: { url: '/sidekick.html?shot=x', title: 'Capture', width: 300, height: 200 } }), ok(null));
  const preview = await app.page('sidekick.html?shot=');
  await bridgeReady(preview);
  const before = openedSoFar().length;
  await preview.evaluate(`window.open('https://example.net/popup'); true`);
  await preview.evaluate(`(() => { const a = document.createElement('a'); a.href = 'https://example.net/link';
    document.body.append(a); a.click(); a.remove(); return true; })()`);
  // One more round trip to the preview, so its requests are in before the
  // main window's: once that address arrives, the preview's would have too.
  await preview.evaluate('new Promise((r) => setTimeout(r, 0)).then(() => true)');
  await app.main.evaluate(`window.open('https://example.org/after'); true`);
  await waitFor(() => openedSoFar().includes('https://example.org/after'), { what: 'the main window\'s address' });
  assert.deepEqual(openedSoFar().slice(before), ['https://example.org/after']);
  assert.equal(await preview.evaluate('location.href'), 'lq://app/sidekick.html?shot=x');
  await app.main.invoke('plugin:window|close', { label: 'sidekick-preview' }).catch(() => {});
});

test('a download from a page lands in the Downloads folder', async () => {
  await app.main.evaluate(`(() => { const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['exported chat'], { type: 'text/markdown' }));
    a.download = 'chat.md'; document.body.append(a); a.click(); a.remove(); return true; })()`);
  const file = join(dirs.home, 'Downloads', 'chat.md');
  await waitFor(() => existsSync(file) && readFileSync(file, 'utf8') === 'exported chat', { what: 'the downloaded file' });
});

test('a download whose suggested name hides characters lands under a visible, ordinary name', async () => {
  await app.main.evaluate(`(() => { const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['hidden name'], { type: 'text/plain' }));
    a.download = '\\u0007.secret\\nnotes.txt'; document.body.append(a); a.click(); a.remove(); return true; })()`);
  const downloads = join(dirs.home, 'Downloads');
  await waitFor(() => existsSync(join(downloads, 'secret notes.txt')) && readFileSync(join(downloads, 'secret notes.txt'), 'utf8') === 'hidden name',
    { what: 'the downloaded file', timeout: 30000 });
  assert.deepEqual(readdirSync(downloads).filter((n) => n.includes('secret')), ['secret notes.txt']);
});

test('dialogs are modal to the window and answer with the choice', async () => {
  const answer = app.main.invoke('plugin:dialog|message', { message: 'Delete it?', options: { title: 'Confirm', buttons: 'yes-no' } });
  const box = await waitFor(() => xWindow('Confirm'), { what: 'the message box' });
  run('xdotool', ['windowactivate', '--sync', box, 'key', 'y'], display.env);
  assert.deepEqual(await answer, ok(true));

  const picked = app.main.invoke('plugin:dialog|open', { options: { title: 'Pick a chat', filters: [{ name: 'Chats', extensions: ['json'] }] } });
  const picker = await waitFor(() => xWindow('Pick a chat'), { what: 'the file dialog' });
  run('xdotool', ['windowactivate', '--sync', picker, 'key', 'Escape'], display.env);
  assert.deepEqual(await picked, ok(null));
  assert.deepEqual(await app.main.invoke('plugin:dialog|message', { message: 'x', options: { kind: 'loud' } }),
    { ok: false, error: 'invalid args `options` for command `plugin:dialog|message`: invalid value: "loud", expected one of "info", "warning", "error" at `kind`' });
});

test('print requests open the print dialog', async () => {
  await app.main.evaluate('setTimeout(() => window.print(), 0), true');
  const dialog = await waitFor(() => xWindow('Print'), { what: 'the print dialog' });
  run('xdotool', ['windowactivate', '--sync', dialog, 'key', 'Escape'], display.env);
  await waitFor(() => !xWindow('Print'), { what: 'the print dialog to close' });
});

test('the Sidekick copies to the clipboard, drags a file out and drops it on the main page', async () => {
  await app.main.invoke('plugin:webview|create_webview_window', { label: 'sidekick', options: {
    // A preview document without a shot: the shelf's own captures, sizing and thumbnails stay out of this test.
    url: '/sidekick.html?shot=&name=facility-test', title: 'Quarn Capture', width: 300, height: 120, x: 1100, y: 100, decorations: false } });
  const sidekick = await app.page('name=facility-test');
  await bridgeReady(sidekick);

  assert.deepEqual(await sidekick.invoke('plugin:clipboard-manager|write_text', { text: 'copied ✓' }), ok(null));
  assert.equal(run('xclip', ['-o', '-selection', 'clipboard'], display.env), 'copied ✓');
  const png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  assert.deepEqual(await sidekick.invoke('plugin:clipboard-manager|write_image', { image: png }), ok(null));
  assert.match(run('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], display.env), /image\/png/);
  assert.deepEqual(await sidekick.invoke('plugin:clipboard-manager|write_image', { image: 'data:text/plain,hi' }),
    { ok: false, error: 'the image must be a Base64 data address of an image' });

  const shot = join(dirs.data, 'shots', 'shot-1.png');
  mkdirSync(join(dirs.data, 'shots'), { recursive: true });
  writeFileSync(shot, Buffer.from(png.split(',')[1], 'base64'));
  assert.deepEqual(await sidekick.invoke('plugin:drag|start_drag', { items: [join(dirs.data, 'missing.jpg')], icon: shot }),
    { ok: false, error: `not a file: ${join(dirs.data, 'missing.jpg')}` });

  // The main page takes drops itself; a drop it did not take would have to leave the document in place.
  await app.main.evaluate(`(window.dropped = [], document.addEventListener('dragover', (e) => e.preventDefault()),
    document.addEventListener('drop', (e) => { e.preventDefault(); window.dropped.push(...Array.from(e.dataTransfer.files, (f) => f.name)); }), true)`);
  const main = xWindow('Lumaro Quarn Desktop \\(Beta\\)');
  const side = xWindow('Quarn Capture');
  run('xdotool', ['mousemove', '--window', side, '150', '60', 'mousedown', '1'], display.env);
  const drag = sidekick.invoke('plugin:drag|start_drag', { items: [shot], icon: shot });
  await new Promise((r) => setTimeout(r, 500));
  // The page answers each move of the drag; the drop is taken once it has said yes.
  for (let step = 0; step < 15; step++) {
    run('xdotool', ['mousemove', '--window', main, String(600 - step * 20), '300'], display.env);
    await new Promise((r) => setTimeout(r, 100));
  }
  run('xdotool', ['mouseup', '1'], display.env);
  assert.deepEqual(await drag, ok('dropped'));
  await waitFor(() => app.main.evaluate('window.dropped.length > 0'), { what: 'the drop to reach the page' });
  assert.deepEqual(await app.main.evaluate('window.dropped'), ['shot-1.png']);
  assert.equal(await app.main.evaluate('location.href'), 'lq://app/index.html');
});

test('path helpers and app info answer from the shell', async () => {
  assert.deepEqual(await app.main.invoke('plugin:path|resolve_directory', { directory: 'download' }), ok(join(dirs.home, 'Downloads')));
  assert.deepEqual(await app.main.invoke('plugin:path|join', { paths: [dirs.data, 'chats', '..', 'settings.json'] }),
    ok(join(dirs.data, 'settings.json')));
  assert.deepEqual(await app.main.invoke('plugin:app|version'), ok('0.1.918'));
  assert.deepEqual(await app.main.invoke('plugin:app|identifier'), ok('com.tovel.lumaroquarn.beta'));
  assert.deepEqual(await app.main.invoke('plugin:app|provider_hosts'),
    ok({ venice: 'https://api.venice.ai', openrouter: 'https://openrouter.ai', routeway: 'https://api.routeway.ai' }));
});

test('exit ends the program with its code; restart ends it and starts it again', async () => {
  const first = await launch(appEnv(display, freshHome()));
  // The page goes with the program, so its answer may never come.
  first.main.evaluate('window.__LQ_NATIVE__.invoke("plugin:process|exit", { code: 3 }), true').catch(() => {});
  assert.equal((await first.exited).code, 3);

  const home = freshHome();
  const second = await launch(appEnv(display, home));
  try {
    second.main.evaluate('window.__LQ_NATIVE__.invoke("plugin:process|restart"), true').catch(() => {});
    assert.equal((await second.exited).code, 0);
    // The new instance serves the same DevTools port once the old one is gone.
    const again = await second.page('index.html');
    await bridgeReady(again);
    assert.equal((await again.invoke('data_dir')).value, home.data);
    again.evaluate('window.__LQ_NATIVE__.invoke("plugin:process|exit", { code: 0 }), true').catch(() => {});
    await waitFor(async () => (await CDP.List({ host: '127.0.0.1', port: second.port }).catch(() => null)) === null,
      { what: 'the restarted instance to end' });
  } finally {
    await second.stop();
  }
});

// Opens the microphone the way dictation does; answers how the request settled.
const openMicrophone = (page) => page.evaluate(`navigator.mediaDevices.getUserMedia({ audio: { channelCount: 1 } }).then(
  (s) => { const t = s.getAudioTracks(); const live = t.length === 1 && t[0].readyState === 'live'; t.forEach((x) => x.stop()); return live ? 'live' : 'no track'; },
  (e) => e.name)`);

test('the main window\'s own page gets the microphone; another window\'s request is refused, and both settle', async () => {
  assert.equal(await openMicrophone(app.main), 'live');
  const sidekick = await app.page('name=facility-test');
  assert.equal(await openMicrophone(sidekick), 'NotAllowedError');
});
