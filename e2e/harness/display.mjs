// A private X display for one test file: Xvfb with a free display number, a
// window manager so window hints are honoured, and optionally a tray host.
// Several screens are RandR monitors laid over one Xvfb screen, which any
// user can start (Xorg's dummy driver takes a private configuration only
// from root).
import { execFileSync } from 'node:child_process';
import { spawnOwned, stopChild } from '../../tools/fakes/spawn-owned.mjs';

/**
 * `outputs` (such as ['1920x1080', '1366x768']) lays one monitor per entry
 * left to right, tops aligned, over a screen that holds them all.
 */
export async function startDisplay({ windowManager = true, tray = false, size = '1600x1000x24', outputs } = {}) {
  const screen = outputs ? `${spanOf(outputs)}x24` : size;
  // -noreset: the monitors are the server's state, which a reset after the
  // last client leaves would drop.
  const xvfb = spawnOwned('Xvfb', ['-displayfd', '1', '-noreset', '-screen', '0', screen, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let text = '';
  for await (const chunk of xvfb.stdout) {
    text += chunk;
    if (text.includes('\n')) break;
  }
  const display = `:${text.trim()}`;
  const env = { ...process.env, DISPLAY: display };
  if (outputs) arrangeMonitors(outputs, env);
  const helpers = [];
  if (windowManager) helpers.push(await startWindowManager(env));
  if (tray) {
    helpers.push(spawnOwned('trayer', ['--edge', 'top', '--align', 'left', '--widthtype', 'request', '--height', '32'],
      { env, stdio: 'ignore' }));
    await waitFor(() => trayPanel(env), { what: 'the tray host' });
  }
  return {
    display,
    env,
    async stop() {
      for (const p of [...helpers, xvfb]) await stopChild(p);
    },
  };
}

const sizes = (outputs) => outputs.map((o) => o.split('x').map(Number));
const spanOf = (outputs) => {
  const s = sizes(outputs);
  return `${s.reduce((w, [x]) => w + x, 0)}x${Math.max(...s.map(([, h]) => h))}`;
};

// Monitor i is "LQ<i>"; the first takes Xvfb's one output, so it is the
// primary screen. Sizes in millimetres are at 96 dots an inch.
function arrangeMonitors(outputs, env) {
  let x = 0;
  sizes(outputs).forEach(([w, h], i) => {
    const mm = (px) => Math.round((px * 25.4) / 96);
    execFileSync('xrandr', ['--setmonitor', `LQ${i}`, `${w}/${mm(w)}x${h}/${mm(h)}+${x}+0`, i === 0 ? 'screen' : 'none'],
      { env, stdio: 'ignore' });
    x += w;
  });
  const listed = run('xrandr', ['--listmonitors'], env);
  if (!listed.startsWith(`Monitors: ${outputs.length}`)) throw new Error(`the display did not take the monitors:\n${listed}`);
}

/**
 * Openbox, once it manages the root window. On a loaded machine it can take
 * long to come up, or quit when the new server is not yet taking clients;
 * then it is started again.
 */
async function startWindowManager(env, attempts = 3) {
  let wm;
  const exits = [];
  const managing = () => run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], env).includes('window id');
  await waitFor(() => {
    if (managing()) return true;
    if (!wm || wm.exitCode !== null || wm.signalCode !== null) {
      if (wm) exits.push(wm.exitCode ?? wm.signalCode);
      if (exits.length >= attempts) throw new Error(`the window manager quit ${attempts} times (${exits.join(', ')})`);
      wm = spawnOwned('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
    }
    return false;
  }, { timeout: 60000, what: 'the window manager' });
  return wm;
}

export function run(cmd, args, env) {
  try {
    return execFileSync(cmd, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return '';
  }
}

/** Polls `check` until it gives a truthy value; on timeout the error names `what` and, with `shows`, what it saw. */
export async function waitFor(check, { timeout = 15000, interval = 100, what = 'condition', shows } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${shows ? `; it shows: ${await shows().catch((e) => e.message)}` : ''}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

/** The tray host's panel, where embedded icons sit from its left edge. */
export const trayPanel = (env) => run('xdotool', ['search', '--name', '^panel$'], env).trim().split('\n')[0];

/**
 * Right-clicks the program's tray icon and answers once its menu is on screen:
 * a viewable popup window of that process, ready for keys.
 */
export async function openTrayMenu(env, pid) {
  const panel = trayPanel(env);
  await waitFor(() => run('xwininfo', ['-id', panel, '-tree'], env).includes('"lumaro-quarn"'), { what: 'the tray icon' });
  run('xdotool', ['mousemove', '--window', panel, '12', '16', 'click', '3'], env);
  // Qt maps the menu as a popup of its own: override-redirect, unlike the program's other windows.
  const isMenu = (id) => run('xwininfo', ['-id', id], env).includes('Override Redirect State: yes');
  await waitFor(() => run('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '.*'], env).trim().split('\n').filter(Boolean).some(isMenu),
    { what: 'the tray menu' });
}
