// X window queries through xdotool and xprop.
import { run, waitFor } from './display.mjs';

export const findWindow = (env, title) =>
  waitFor(() => run('xdotool', ['search', '--onlyvisible', '--name', `^${title.replace(/[()]/g, '\\$&')}$`], env)
    .trim().split('\n')[0], { what: `window "${title}"` });

export function geometry(env, id) {
  const out = run('xdotool', ['getwindowgeometry', '--shell', id], env);
  const value = (k) => Number(out.match(new RegExp(`${k}=(\\d+)`))?.[1]);
  return { width: value('WIDTH'), height: value('HEIGHT') };
}

export const isMinimised = (env, id) => run('xprop', ['-id', id, '_NET_WM_STATE'], env).includes('_NET_WM_STATE_HIDDEN');
export const activeWindow = (env) => run('xdotool', ['getactivewindow'], env).trim();
