// A private X display for one test file: Xvfb with a free display number, a
// window manager so window hints are honoured, and optionally a tray host.
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';

export async function startDisplay({ windowManager = true, tray = false, size = '1600x1000x24' } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', size, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let text = '';
  for await (const chunk of xvfb.stdout) {
    text += chunk;
    if (text.includes('\n')) break;
  }
  const display = `:${text.trim()}`;
  const env = { ...process.env, DISPLAY: display };
  const helpers = [];
  if (windowManager) {
    helpers.push(spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' }));
    await waitFor(() => run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], env).includes('window id'));
  }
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
    },
  };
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
