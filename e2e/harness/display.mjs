// A private X display for one test file: Xvfb with a free display number (or
// Xorg with the dummy driver when the test needs several screens), a window
// manager so window hints are honoured, and optionally a tray host.
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/**
 * `outputs` (such as ['1920x1080', '1366x768']) runs Xorg with the dummy
 * driver and one output per entry, left to right: Xvfb shows one screen only.
 */
export async function startDisplay({ windowManager = true, tray = false, size = '1600x1000x24', outputs } = {}) {
  const server = outputs ? startDummyXorg() : { process: spawn('Xvfb', ['-displayfd', '1', '-screen', '0', size, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  }), cleanup() {} };
  const xvfb = server.process;
  let text = '';
  for await (const chunk of xvfb.stdout) {
    text += chunk;
    if (text.includes('\n')) break;
  }
  const display = `:${text.trim()}`;
  const env = { ...process.env, DISPLAY: display };
  if (outputs) arrangeOutputs(outputs, env);
  const helpers = [];
  if (windowManager) helpers.push(await startWindowManager(env));
  if (tray) {
    helpers.push(spawn('trayer', ['--edge', 'top', '--align', 'left', '--widthtype', 'request', '--height', '32'],
      { env, stdio: 'ignore' }));
    await waitFor(() => trayPanel(env), { what: 'the tray host' });
  }
  return {
    display,
    env,
    async stop() {
      for (const p of [...helpers, xvfb]) {
        if (p.exitCode === null) {
          p.kill('SIGTERM');
          await once(p, 'exit').catch(() => {});
        }
      }
      server.cleanup();
    },
  };
}

const DUMMY_CONFIG = `Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 8192 4096
  EndSubSection
EndSection
`;

/** Xorg takes a private configuration only from root. */
export const canRunDummyXorg = () => process.getuid?.() === 0 && run('sh', ['-c', 'command -v Xorg']).trim() !== '';

function startDummyXorg() {
  const dir = mkdtempSync(join(tmpdir(), 'lq-xorg-'));
  writeFileSync(join(dir, 'xorg.conf'), DUMMY_CONFIG);
  const process = spawn('Xorg', ['-displayfd', '1', '-noreset', '-nolisten', 'tcp', '-config', join(dir, 'xorg.conf'),
    '-logfile', join(dir, 'xorg.log')], { stdio: ['ignore', 'pipe', 'ignore'] });
  return { process, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

// Each output gets a mode of exactly its size; the dummy accepts any timing in its monitor's range.
function arrangeOutputs(outputs, env) {
  outputs.forEach((size, i) => {
    const [w, h] = size.split('x').map(Number);
    const mode = `lq-${size}`;
    run('xrandr', ['--newmode', mode, '100', `${w}`, `${w + 8}`, `${w + 16}`, `${w + 24}`, `${h}`, `${h + 1}`, `${h + 2}`,
      `${h + 3}`], env);
    run('xrandr', ['--addmode', `DUMMY${i}`, mode], env);
    const place = i === 0 ? ['--pos', '0x0', '--primary'] : ['--right-of', `DUMMY${i - 1}`];
    execFileSync('xrandr', ['--output', `DUMMY${i}`, '--mode', mode, ...place], { env, stdio: 'ignore' });
  });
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
      wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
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

export async function waitFor(check, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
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
