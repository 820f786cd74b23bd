// Windows made by pages, moved, sized, hidden and shown through the window
// facility, events to one window alone, and each window's rights.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, run, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch } from '../harness/desktop.mjs';
import { geometry } from '../harness/windows.mjs';

let display, app, sidekick;

const ok = (value) => ({ ok: true, value });
const refused = (name) => ({ ok: false, error: `Command ${name} not allowed by ACL` });
const bridgeReady = (page) =>
  waitFor(() => page.evaluate('typeof window.__LQ_NATIVE__ === "object" && document.readyState === "complete"'),
    { what: 'the page bridge' });
// Each page collects the events it hears under window.heard.
const hear = (page, event) => page.evaluate(`(window.heard = window.heard || [],
  window.__LQ_NATIVE__.listen(${JSON.stringify(event)}, (p) => window.heard.push([${JSON.stringify(event)}, p])), true)`);
const heard = (page) => page.evaluate('window.heard || []');
const xWindow = (title) => run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], display.env).trim();

before(async () => {
  display = await startDisplay({ windowManager: true, size: '1600x1000x24' });
  app = await launch(appEnv(display, freshHome()));
  const created = await app.main.invoke('plugin:webview|create_webview_window', {
    label: 'sidekick',
    // A preview document without a shot: the shelf's own captures and sizing stay out of these window tests.
    options: { url: '/sidekick.html?shot=&name=window-test', title: 'Quarn Capture', width: 262, height: 74, minWidth: 36, minHeight: 74,
      x: 100, y: 100, decorations: false, resizable: false, maximizable: false, alwaysOnTop: true, skipTaskbar: true },
  });
  assert.deepEqual(created, ok(null));
  sidekick = await app.page('name=window-test');
  await bridgeReady(sidekick);
});

after(async () => {
  await app?.stop();
  await display?.stop();
});

test('main creates the Sidekick with its options, then moves, sizes, hides and shows it', async () => {
  assert.deepEqual(await app.main.invoke('plugin:window|get_all_windows'), ok(['main', 'sidekick']));
  assert.deepEqual(await app.main.invoke('plugin:webview|create_webview_window', { label: 'sidekick', options: {} }),
    { ok: false, error: 'a window with the label sidekick already exists' });
  const id = await waitFor(() => xWindow('Quarn Capture'), { what: 'the Sidekick on screen' });
  assert.deepEqual(geometry(display.env, id), { width: 262, height: 74 });
  assert.match(run('xprop', ['-id', id, '_NET_WM_STATE'], display.env), /_NET_WM_STATE_ABOVE/);
  // No taskbar entry: a utility window, which taskbars leave out.
  assert.match(run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], display.env), /_NET_WM_WINDOW_TYPE_UTILITY/);

  const at = { label: 'sidekick', value: { type: 'physical', x: 1200, y: 880 } };
  assert.deepEqual(await app.main.invoke('plugin:window|set_position', at), ok(null));
  assert.deepEqual(await app.main.invoke('plugin:window|set_size', { label: 'sidekick', value: { width: 380, height: 74 } }), ok(null));
  await waitFor(async () => (await app.main.invoke('plugin:window|outer_position', { label: 'sidekick' })).value?.x === 1200,
    { what: 'the move' });
  assert.deepEqual(await app.main.invoke('plugin:window|outer_position', { label: 'sidekick' }), ok({ x: 1200, y: 880 }));
  assert.deepEqual(await app.main.invoke('plugin:window|inner_size', { label: 'sidekick' }), ok({ width: 380, height: 74 }));
  assert.deepEqual(await sidekick.invoke('plugin:window|inner_size'), ok({ width: 380, height: 74 }), 'its own window by default');
  // The outer size adds the window manager's border, if it draws one.
  const { value: outer } = await app.main.invoke('plugin:window|outer_size', { label: 'sidekick' });
  assert.ok(outer.width >= 380 && outer.width <= 390 && outer.height >= 74 && outer.height <= 84, JSON.stringify(outer));
  assert.deepEqual(geometry(display.env, id), { width: 380, height: 74 });

  assert.deepEqual(await app.main.invoke('plugin:window|hide', { label: 'sidekick' }), refused('plugin:window|hide'));
  assert.deepEqual(await sidekick.invoke('plugin:window|hide'), ok(null));
  await waitFor(() => !xWindow('Quarn Capture'), { what: 'the Sidekick hidden' });
  assert.deepEqual(await app.main.invoke('plugin:window|is_visible', { label: 'sidekick' }), ok(false));
  assert.deepEqual(await app.main.invoke('plugin:window|show', { label: 'sidekick' }), ok(null));
  await waitFor(() => xWindow('Quarn Capture'), { what: 'the Sidekick shown again' });
  assert.deepEqual(await app.main.invoke('plugin:window|is_visible', { label: 'sidekick' }), ok(true));
});

test('pressing on a drag region moves the window with the pointer', async () => {
  await sidekick.evaluate(`(() => { const bar = document.createElement('div'); bar.setAttribute('data-lq-drag-region', '');
    bar.style.cssText = 'position:fixed;inset:0;z-index:9'; document.body.append(bar); return true; })()`);
  const { value: from } = await sidekick.invoke('plugin:window|outer_position');
  const id = xWindow('Quarn Capture');
  run('xdotool', ['mousemove', '--window', id, '40', '30', 'mousedown', '1'], display.env);
  await new Promise((r) => setTimeout(r, 300));
  for (let step = 1; step <= 10; step++) {
    run('xdotool', ['mousemove_relative', '--', '-20', '-10'], display.env);
    await new Promise((r) => setTimeout(r, 50));
  }
  run('xdotool', ['mouseup', '1'], display.env);
  await waitFor(async () => (await sidekick.invoke('plugin:window|outer_position')).value.x < from.x - 100, { what: 'the window to move' });
  const { value: to } = await sidekick.invoke('plugin:window|outer_position');
  assert.ok(to.y < from.y - 50, `moved from ${JSON.stringify(from)} to ${JSON.stringify(to)}`);
});

test('monitors report name, position, size, work area and scale', async () => {
  const { value: monitors } = await app.main.invoke('plugin:window|available_monitors');
  assert.equal(monitors.length, 1);
  const [m] = monitors;
  assert.deepEqual([m.position, m.size, m.scale_factor], [{ x: 0, y: 0 }, { width: 1600, height: 1000 }, 1]);
  assert.ok(m.work_area.size.width <= 1600 && m.work_area.size.height <= 1000 && m.work_area.size.height > 0);
  assert.equal(typeof m.name, 'string');
  assert.deepEqual(await sidekick.invoke('plugin:window|current_monitor'), ok(m));
  assert.deepEqual(await app.main.invoke('plugin:window|primary_monitor'), ok(m));
});

test('an event sent to one label reaches that window alone; emit reaches every listener', async () => {
  await hear(app.main, 'lq-test://ping');
  await hear(sidekick, 'lq-test://ping');
  await hear(app.main, 'sidekick://preview-closed');
  assert.deepEqual(await app.main.invoke('plugin:event|emit_to', { target: 'sidekick', event: 'lq-test://ping', payload: { n: 1 } }), ok(null));
  await waitFor(async () => (await heard(sidekick)).length === 1, { what: 'the Sidekick to hear it' });
  assert.deepEqual(await heard(app.main), []);
  // The preview's event is the preview's alone.
  assert.deepEqual(await sidekick.invoke('plugin:event|emit', { event: 'sidekick://preview-closed', payload: null }),
    { ok: false, error: 'Event sidekick://preview-closed not allowed by ACL' });
  assert.deepEqual(await heard(sidekick), [['lq-test://ping', { n: 1 }]]);
  assert.deepEqual(await app.main.invoke('plugin:event|emit', { event: 'bad name!', payload: 1 }),
    { ok: false, error: 'invalid event name "bad name!": use letters, digits and - / : _ . only' });
});

test('the preview opens with its query, may not size itself, and closes itself', async () => {
  const url = '/sidekick.html?shot=%2Ftmp%2Fa%20b.jpg&name=HDMI-1';
  assert.deepEqual(await sidekick.invoke('plugin:webview|create_webview_window', {
    label: 'sidekick-preview', options: { url, title: 'Capture', width: 600, height: 400, center: true, alwaysOnTop: true } }), ok(null));
  const preview = await app.page('name=HDMI-1');
  await bridgeReady(preview);
  assert.equal(await preview.evaluate('new URLSearchParams(location.search).get("shot")'), '/tmp/a b.jpg');
  // It tells the others it closed, and nothing that only the shell sends.
  for (const event of ['engine-line', 'http-stream']) await hear(app.main, event);
  for (const [name, args] of [['plugin:event|emit', {}], ['plugin:event|emit_to', { target: 'main' }]]) {
    for (const event of ['engine-line', 'http-stream']) {
      assert.deepEqual(await preview.invoke(name, { ...args, event, payload: { id: 'e1', rid: 1, line: 'forged' } }),
        { ok: false, error: `Event ${event} not allowed by ACL` });
    }
  }
  assert.deepEqual(await preview.invoke('plugin:event|emit', { event: 'sidekick://preview-closed', payload: null }), ok(null));
  // The main page's own requests may stream meanwhile: only the preview's events count here.
  const fromPreview = async () => (await heard(app.main)).filter(([e, p]) => e === 'sidekick://preview-closed' || p?.line === 'forged');
  await waitFor(async () => (await fromPreview()).length === 1, { what: 'the main window to hear the preview' });
  assert.deepEqual(await fromPreview(), [['sidekick://preview-closed', null]]);
  assert.deepEqual(await preview.invoke('plugin:window|set_size', { value: { width: 10, height: 10 } }), refused('plugin:window|set_size'));
  assert.deepEqual(await preview.invoke('plugin:webview|create_webview_window', { label: 'x', options: {} }),
    refused('plugin:webview|create_webview_window'));
  assert.deepEqual(await preview.invoke('data_dir'), refused('data_dir'));
  // The page goes with its window, so nobody waits for the answer.
  await preview.evaluate('setTimeout(() => window.__LQ_NATIVE__.invoke("plugin:window|close"), 100), true');
  await waitFor(async () => !(await app.main.invoke('plugin:window|get_all_windows')).value.includes('sidekick-preview'),
    { what: 'the preview closed' });
  assert.deepEqual(await sidekick.invoke('plugin:fs|read_file', { path: '/etc/passwd' }), refused('plugin:fs|read_file'));
});

test('the Anvil may call data_dir and nothing else, and hears no events', async () => {
  assert.deepEqual(await app.main.invoke('plugin:webview|create_webview_window', {
    label: 'anvil', options: { url: '/anvil.html', title: 'Lumaro Quarn — Anvil', width: 1280, height: 860, center: true } }), ok(null));
  const anvil = await app.page('anvil.html');
  await bridgeReady(anvil);
  assert.equal((await anvil.invoke('data_dir')).ok, true);
  for (const [name, args] of [['plugin:event|listen', { event: 'lq-test://ping' }], ['plugin:window|close', {}],
    ['plugin:app|version', {}], ['service_config', {}]]) {
    assert.deepEqual(await anvil.invoke(name, args), refused(name));
  }
  await hear(anvil, 'lq-test://ping');
  await app.main.invoke('plugin:event|emit', { event: 'lq-test://ping', payload: 2 });
  await waitFor(async () => (await heard(sidekick)).length === 2, { what: 'the Sidekick to hear the broadcast' });
  assert.deepEqual(await heard(anvil), []);
});
