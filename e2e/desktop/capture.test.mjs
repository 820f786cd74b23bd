// Capturing every screen into the shots folder from the tray, the shortcut
// and the shelf, on two screens (1920x1080 and 1366x768 side by side), with
// the Sidekick kept out of its own pictures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, run, waitFor, trayPanel } from '../harness/display.mjs';
import { appEnv, freshHome, launch, ROOT } from '../harness/desktop.mjs';
import { geometry, isMinimised } from '../harness/windows.mjs';
import { dataUrlBytes, fittedSize, jpegSize } from '../harness/images.mjs';

const SCREENS = [{ width: 1920, height: 1080 }, { width: 1366, height: 768 }];

let display, dirs, app, sidekick;
const shots = () => join(dirs.data, 'shots');
const log = () => (existsSync(join(dirs.data, 'sidekick-log.txt')) ? readFileSync(join(dirs.data, 'sidekick-log.txt'), 'utf8') : '');
const count = (text, line) => text.split('\n').filter((l) => l.includes(line)).length;
const xdotool = (...args) => run('xdotool', args, display.env);
const xWindow = (title) => xdotool('search', '--onlyvisible', '--name', `^${title}$`).trim().split('\n')[0];

const sets = () => readdirSync(shots()).filter((n) => /^shot-\d+-0\.jpg$/.test(n)).sort();

// The first set written after `before` (a shelf that is shown again takes one more of its own).
async function waitForNewSet(before) {
  return waitFor(() => sets().find((n) => !before.includes(n)) ?? null, { what: 'a new capture set', timeout: 30000 });
}

// The pixel of a stored shot at (x, y), decoded by ImageMagick.
const pixel = (path, x, y) =>
  [...execFileSync('stream', ['-map', 'rgb', '-storage-type', 'char', '-extract', `1x1+${x}+${y}`, path, '-'])];
const near = (rgb, want) => rgb.every((v, i) => Math.abs(v - want[i]) < 40);
const MAGENTA = [255, 0, 255];
const CYAN = [0, 255, 255];

// Fills a whole window with one colour, its content hidden.
const paint = (page, colour) => page.evaluate(`(() => {
  let s = document.getElementById('lq-paint');
  if (!s) { s = document.createElement('style'); s.id = 'lq-paint'; document.head.appendChild(s); }
  s.textContent = 'html, body { background: rgb(${colour.join(',')}) !important; } #root { visibility: hidden !important; }';
  return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));
})()`);

async function openTrayMenuEntry(stepsUp) {
  const panel = trayPanel(display.env);
  await waitFor(() => run('xwininfo', ['-id', panel, '-tree'], display.env).includes('"lumaro-quarn"'), { what: 'the tray icon' });
  xdotool('mousemove', '--window', panel, '12', '16', 'click', '3');
  await waitFor(() => xdotool('search', '--onlyvisible', '--classname', 'lumaro-quarn').trim().split('\n')
    .some((id) => id && run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], display.env).includes('_WINDOW_TYPE_OVERRIDE')),
  { what: 'the tray menu' });
  for (let i = 0; i < stepsUp; i++) xdotool('key', 'Up');
  xdotool('key', 'Return');
}

before(async () => {
  display = await startDisplay({ windowManager: true, tray: true, outputs: SCREENS.map((s) => `${s.width}x${s.height}`) });
  dirs = freshHome();
  mkdirSync(shots(), { recursive: true });
  for (let i = 0; i < 40; i++) writeFileSync(join(shots(), `shot-10000000000${10 + i}.jpg`), 'old');
  writeFileSync(join(shots(), 'notes.txt'), 'mine');
  writeFileSync(join(shots(), 'drag-7.jpg'), 'old icon');
  app = await launch(appEnv(display, dirs));
});

after(async () => {
  await app?.stop();
  await display?.stop();
});

test('"Capture all screens" in the tray writes both screens, their previews and icons, and prunes', async () => {
  assert.equal(count(log(), 'open requested'), 0);
  await openTrayMenuEntry(3);
  sidekick = await app.page('sidekick.html');
  await waitFor(() => count(log(), 'capture all: requested') >= 1 && sets().length >= 1, { what: 'the capture' });
  const set = sets().at(-1);
  const at0 = Number(set.split('-')[1]);
  const second = readdirSync(shots()).find((n) => n.startsWith('shot-') && n.endsWith('-1.jpg') && Math.abs(Number(n.split('-')[1]) - at0) < 2000);
  assert.ok(second, 'screen 1 of the same set');
  assert.deepEqual(jpegSize(join(shots(), set)), SCREENS[0]);
  assert.deepEqual(jpegSize(join(shots(), second)), SCREENS[1]);
  SCREENS.forEach((s, i) => assert.deepEqual(jpegSize(join(shots(), `drag-${i}.jpg`)), fittedSize(s.width, s.height, 160)));
  assert.match(log(), /open requested, asking the main window \(main thread\)/);

  // The shelf lists the newest set with 420-pixel previews.
  const listed = await waitFor(async () => {
    const list = await sidekick.evaluate(`[...document.querySelectorAll('.sk-shot img')].map((i) => i.src)`);
    return list.length === 2 ? list : null;
  }, { what: 'the shelf to show both screens', timeout: 30000 });
  assert.deepEqual(listed.map((u) => jpegSize(dataUrlBytes(u))), [{ width: 420, height: 236 }, { width: 419, height: 236 }]);

  // Pruning kept the newest 36 shot files and touched nothing else.
  const names = readdirSync(shots());
  assert.equal(names.filter((n) => n.startsWith('shot-')).length, 36);
  assert.ok(names.includes('notes.txt') && names.includes('drag-7.jpg'));
  assert.equal(readFileSync(join(shots(), 'notes.txt'), 'utf8'), 'mine');
});

test('the shelf\'s bar fits: "Capture" clear of the elapsed time, the toggle whole, and no sideways scrolling', async () => {
  await sidekick.evaluate(`document.querySelector('.sk-since') !== null`).then((shown) => assert.ok(shown, 'the elapsed time shows'));
  if (process.env.LQ_SCREENSHOTS) writeFileSync(join(process.env.LQ_SCREENSHOTS, 'sidekick-shelf.png'), await sidekick.screenshot());
  const misfits = await sidekick.evaluate(`(() => {
    const out = [];
    const wide = (el) => el.scrollWidth > el.clientWidth + 1;
    for (const sel of ['.sk-shoot', '.sk-mode', '.sk-strip', '.sk-bar', '.sk-bar-row']) {
      const el = document.querySelector(sel);
      if (wide(el)) out.push(sel + ' scrolls sideways: ' + el.scrollWidth + ' > ' + el.clientWidth);
    }
    const shoot = document.querySelector('.sk-shoot').getBoundingClientRect();
    const since = document.querySelector('.sk-since').getBoundingClientRect();
    if (shoot.right > since.left) out.push('Capture reaches over the elapsed time: ' + shoot.right + ' > ' + since.left);
    const bar = document.querySelector('.sk-bar').getBoundingClientRect();
    if (Math.round(bar.width) !== 114) out.push('the bar is ' + bar.width + ' wide');
    return out;
  })()`);
  assert.deepEqual(misfits, []);
});

test('the shelf sits frameless at the bottom right of the main window\'s screen at its size', async () => {
  const id = await waitFor(() => xWindow('Quarn Capture'), { what: 'the shelf on screen' });
  await waitFor(() => geometry(display.env, id).width === 380, { what: 'the shelf width for two screens' });
  assert.deepEqual(geometry(display.env, id), { width: 380, height: 74 });
  const { value: pos } = await app.main.invoke('plugin:window|outer_position', { label: 'sidekick' });
  const { value: size } = await app.main.invoke('plugin:window|outer_size', { label: 'sidekick' });
  const { value: area } = await app.main.invoke('plugin:window|current_monitor', { label: 'sidekick' });
  const right = area.work_area.position.x + area.work_area.size.width - (pos.x + size.width);
  const bottom = area.work_area.position.y + area.work_area.size.height - (pos.y + size.height);
  assert.deepEqual({ right, bottom }, { right: 8, bottom: 8 });
  await waitFor(() => run('xprop', ['-id', id, '_NET_WM_STATE'], display.env).includes('_NET_WM_STATE_SKIP_TASKBAR'),
    { what: 'the shelf to leave the taskbar' });
  assert.match(run('xprop', ['-id', id, '_NET_WM_STATE'], display.env), /_NET_WM_STATE_ABOVE/);
  // Frameless: the Motif hints ask for no decorations.
  assert.match(run('xprop', ['-id', id, '_MOTIF_WM_HINTS'], display.env), /= 0x[0-9a-f]+, 0x[0-9a-f]+, 0x0\b/);
});

test('the Sidekick is not in its own pictures unless it asks to be', async () => {
  await paint(sidekick, MAGENTA);
  const { value: pos } = await app.main.invoke('plugin:window|outer_position', { label: 'sidekick' });
  const centre = [pos.x + 190, pos.y + 37];
  const kept = await sidekick.invoke('sidekick_capture_all', { hideLabel: 'sidekick' });
  assert.ok(kept.ok, kept.error);
  assert.equal(await sidekick.invoke('plugin:window|is_visible').then((r) => r.value), true, 'shown again after');
  assert.ok(!near(pixel(kept.value[0].path, ...centre), MAGENTA), 'the shelf is hidden for the grab');

  assert.deepEqual(await sidekick.invoke('sidekick_shield', { hide: false }), { ok: true, value: false });
  await paint(sidekick, MAGENTA);
  const shown = await sidekick.invoke('sidekick_capture_all', { hideLabel: 'sidekick' });
  assert.ok(near(pixel(shown.value[0].path, ...centre), MAGENTA), 'with "Capture in shot" it is in the picture');
  assert.deepEqual(await sidekick.invoke('sidekick_shield', { hide: true }), { ok: true, value: false });
  assert.equal(count(log(), 'display affinity'), 0);
});

test('captures that overlap (the hide wait lets the second in) leave the shelf shown, and so does the next', async () => {
  const visible = async () => (await sidekick.invoke('plugin:window|is_visible')).value;
  const both = await sidekick.evaluate(`Promise.all([0, 1].map(() =>
    window.__LQ_NATIVE__.invoke('sidekick_capture_all', { hideLabel: 'sidekick' }).then((v) => v.length)))`);
  assert.deepEqual(both, [2, 2]);
  assert.equal(await visible(), true, 'shown once both are done');
  const next = await sidekick.invoke('sidekick_capture_all', { hideLabel: 'sidekick' });
  assert.ok(next.ok, next.error);
  assert.equal(await visible(), true, 'a later capture shows it again too');
});

test('the shelf over a maximised main window leaves the main window\'s pixels in the shot', async () => {
  await app.main.invoke('plugin:window|maximize');
  await paint(app.main, CYAN);
  await paint(sidekick, MAGENTA);
  const { value: pos } = await app.main.invoke('plugin:window|outer_position', { label: 'sidekick' });
  const shot = await sidekick.invoke('sidekick_capture_all', { hideLabel: 'sidekick' });
  assert.ok(near(pixel(shot.value[0].path, pos.x + 190, pos.y + 37), CYAN));
  for (const page of [app.main, sidekick]) await page.evaluate('document.getElementById("lq-paint").remove(), true');
});

test('the preview opens for one shot at its size and closes', async () => {
  await sidekick.click(`document.querySelector('.sk-expand')`, 'the expand button');
  const preview = await app.page('sidekick.html?shot=');
  const src = await waitFor(() => preview.evaluate(`document.querySelector('.sk-preview img')?.src ?? ''`), { what: 'the preview image' });
  assert.deepEqual(jpegSize(dataUrlBytes(src)), fittedSize(1920, 1080, 1400));
  const id = await waitFor(() => xWindow('Capture'), { what: 'the preview window' });
  const g = geometry(display.env, id);
  assert.equal(g.width, 1000);
  assert.equal(g.height, 563 + 38);
  assert.equal(await sidekick.evaluate(`document.querySelector('.sk-expand').classList.contains('on')`), true);
  await preview.click(`document.querySelector('.sk-mode')`, 'the mode button');
  await waitFor(async () => !(await app.main.invoke('plugin:window|get_all_windows')).value.includes('sidekick-preview'),
    { what: 'the preview to close' });
  await waitFor(() => sidekick.evaluate(`!document.querySelector('.sk-expand.on')`), { what: 'the shelf to hear it closed' });
});

test('dragging one of two selected thumbnails drops both files, in order, on the main window', async () => {
  await app.main.evaluate(`(window.over = 0, window.dropped = [],
    document.addEventListener('dragover', (e) => { e.preventDefault(); window.over++; }),
    document.addEventListener('drop', (e) => { e.preventDefault(); window.dropped.push(...Array.from(e.dataTransfer.files, (f) => f.name)); }), true)`);
  const paths = await sidekick.evaluate(`(() => {
    const cells = [...document.querySelectorAll('.sk-shot img')];
    cells.forEach((img) => img.click());
    return cells.length;
  })()`);
  assert.equal(paths, 2);
  await waitFor(() => sidekick.evaluate(`document.querySelectorAll('.sk-count').length === 2`), { what: 'both selected' });
  const listed = await sidekick.evaluate(`[...document.querySelectorAll('.sk-shot img')].map((i) => i.title)`);
  assert.match(listed[1], /Selected\. Dragging takes all 2 selected screens/);
  const side = xWindow('Quarn Capture');
  // Press on the second thumbnail and carry it up-left, over the main window, until the page takes it.
  xdotool('mousemove', '--window', side, '290', '35', 'mousedown', '1');
  await waitFor(async () => {
    xdotool('mousemove_relative', '--', '-40', '-30');
    return app.main.evaluate('window.over > 0');
  }, { what: 'the drag to reach the main window', interval: 150 });
  xdotool('mousemove_relative', '--', '-10', '-10');
  await waitFor(() => app.main.evaluate('window.over > 1'), { what: 'the main window to answer the move' });
  xdotool('mouseup', '1');
  const dropped = await waitFor(() => app.main.evaluate('window.dropped.length ? window.dropped : null'), { what: 'the drop' });
  const shown = await sidekick.evaluate(`[...document.querySelectorAll('.sk-shot img')].length`);
  assert.equal(shown, 2);
  assert.equal(dropped.length, 2);
  assert.match(dropped[0], /^shot-\d+-0\.jpg$/);
  assert.match(dropped[1], /^shot-\d+-1\.jpg$/);
});

test('closing the shelf hides it; a tray click shows it on release and takes a fresh set', async () => {
  assert.deepEqual(await sidekick.invoke('plugin:window|close'), { ok: true, value: null });
  await waitFor(async () => (await app.main.invoke('plugin:window|is_visible', { label: 'sidekick' })).value === false,
    { what: 'the shelf to hide' });
  assert.ok((await app.main.invoke('plugin:window|get_all_windows')).value.includes('sidekick'));

  const before = sets();
  const panel = trayPanel(display.env);
  // Qt reports a left click on its press; the shelf answers the release.
  xdotool('mousemove', '--window', panel, '12', '16', 'mousedown', '1');
  xdotool('mouseup', '1');
  await waitFor(async () => (await app.main.invoke('plugin:window|is_visible', { label: 'sidekick' })).value === true,
    { what: 'the shelf to come back' });
  await waitForNewSet(before);
  const hidden = await sidekick.evaluate('document.visibilityState');
  assert.equal(hidden, 'visible');
});

test('the shortcut captures with the main window minimised, which is minimised again and not in the shot', async () => {
  await paint(app.main, CYAN);
  const { value: mainPos } = await app.main.invoke('plugin:window|outer_position');
  const { value: mainSize } = await app.main.invoke('plugin:window|outer_size');
  await app.main.invoke('plugin:window|minimize');
  const mainId = xdotool('search', '--name', '^Lumaro Quarn Desktop').trim().split('\n')[0];
  await waitFor(() => isMinimised(display.env, mainId), { what: 'the main window to minimise' });
  const before = sets();
  xdotool('key', 'ctrl+alt+shift+F9');
  const set = await waitForNewSet(before);
  const rgb = pixel(join(shots(), set), mainPos.x + Math.floor(mainSize.width / 2), mainPos.y + Math.floor(mainSize.height / 2));
  assert.ok(!near(rgb, CYAN), `the main window is not in the shot (${rgb})`);
  await waitFor(() => isMinimised(display.env, mainId), { what: 'the main window minimised again' });
  await app.main.evaluate('document.getElementById("lq-paint")?.remove(), true');
});

test('holding the chord makes one capture; the lower-case chord still captures', async () => {
  const requests = count(log(), 'open requested');
  xdotool('keydown', 'ctrl+alt+shift+F9');
  await new Promise((r) => setTimeout(r, 1500)); // the hold itself, long past the repeat delay
  xdotool('keyup', 'ctrl+alt+shift+F9');
  // A second press after it: every event of the hold was read before this one.
  xdotool('key', 'ctrl+alt+shift+F9');
  await waitFor(() => count(log(), 'open requested') >= requests + 2, { what: 'both presses' });
  assert.equal(count(log(), 'open requested'), requests + 2);

  const set = await app.main.invoke('set_sidekick_hotkey', { chord: ' ctrl+alt+shift+f9 ' });
  assert.deepEqual(set, { ok: true, value: { hotkey: 'ctrl+alt+shift+f9', hotkey_error: null, tray_error: null } });
  assert.equal(readFileSync(join(dirs.data, 'sidekick-hotkey.txt'), 'utf8'), 'ctrl+alt+shift+f9');
  xdotool('key', 'ctrl+alt+shift+F9');
  await waitFor(() => count(log(), 'open requested') === requests + 3, { what: 'a capture by the same keys' });
});

test('a chord another client holds is refused and the old chord still captures', async () => {
  const holder = spawn('python3', [join(ROOT, 'e2e/harness/hold_key.py'), 'F8', '4'], { env: display.env, stdio: ['pipe', 'pipe', 'ignore'] });
  try {
    await new Promise((resolve, reject) => {
      holder.stdout.on('data', (d) => String(d).includes('held') && resolve());
      holder.on('exit', () => reject(new Error('the holder ended')));
    });
    const refused = await app.main.invoke('set_sidekick_hotkey', { chord: 'Ctrl+F8' });
    assert.deepEqual(refused, {
      ok: false,
      error: '"Ctrl+F8" could not be registered — another program is probably holding it (the key combination is already taken)',
    });
    assert.equal((await app.main.invoke('sidekick_status')).value.hotkey, 'ctrl+alt+shift+f9');
    const requests = count(log(), 'open requested');
    xdotool('key', 'ctrl+alt+shift+F9');
    await waitFor(() => count(log(), 'open requested') === requests + 1, { what: 'the old chord to capture' });
  } finally {
    holder.stdin.end();
    holder.kill();
  }
});

test('Ctrl+Alt with an F key, which the X server keeps for its console switch, is refused with that reason', async () => {
  const refused = await app.main.invoke('set_sidekick_hotkey', { chord: 'Ctrl+Alt+F9' });
  assert.deepEqual(refused, {
    ok: false,
    error: '"Ctrl+Alt+F9" could not be registered: Ctrl+Alt with F1 to F12 switches the console on X11, so its presses never reach a program; add Shift',
  });
  const requests = count(log(), 'open requested');
  xdotool('key', 'ctrl+alt+shift+F9');
  await waitFor(() => count(log(), 'open requested') === requests + 1, { what: 'the old chord to capture' });
});

test('a chord that works but cannot be saved stays in force and says so', async () => {
  const file = join(dirs.data, 'sidekick-hotkey.txt');
  rmSync(file, { force: true });
  mkdirSync(file); // nothing can be written in its place
  const text = `"Ctrl+Shift+F7" is active, but could not be saved for next time: `;
  const set = await app.main.invoke('set_sidekick_hotkey', { chord: 'Ctrl+Shift+F7' });
  assert.equal(set.ok, false);
  assert.ok(set.error.startsWith(text), set.error);
  const { value: status } = await app.main.invoke('sidekick_status');
  assert.equal(status.hotkey, 'Ctrl+Shift+F7');
  assert.equal(status.hotkey_error, set.error);
  const requests = count(log(), 'open requested');
  xdotool('key', 'ctrl+shift+F7');
  await waitFor(() => count(log(), 'open requested') === requests + 1, { what: 'the new chord to capture' });
});
