// Starts the real executable on a display and drives its pages over the
// DevTools protocol (Runtime.evaluate, Input, Page.captureScreenshot).
import { spawnOwned, stopChild } from '../../tools/fakes/spawn-owned.mjs';
import { existsSync, mkdtempSync, mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { once } from 'node:events';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import CDP from 'chrome-remote-interface';
import { waitFor } from './display.mjs';
import { reachOf, untilReachable } from './reach.mjs';

export const ROOT = resolve(import.meta.dirname, '../..');
export const EXECUTABLE = process.env.LQ_EXECUTABLE ?? join(ROOT, 'build', 'lumaro-quarn');

export function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
    srv.on('error', rej);
  });
}

/** A fresh home with its own data folder, web profile and config. */
export function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'lq-e2e-'));
  const dirs = { home, data: join(home, 'LumaroQuarn-Data'), xdgData: join(home, '.local/share'),
    xdgConfig: join(home, '.config'), runtime: join(home, 'run') };
  for (const d of [dirs.xdgData, dirs.xdgConfig, dirs.runtime]) mkdirSync(d, { recursive: true, mode: 0o700 });
  return dirs;
}

/** A chat as its file in the data folder `dirs.data` holds it; undefined while there is none or it is mid-replace. */
export function storedChat(dirs, chatId) {
  const file = join(dirs.data, 'chats', `${chatId}.json`);
  if (!existsSync(file)) return undefined;
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return undefined;
  }
}

export function appEnv(display, dirs, extra = {}) {
  return {
    ...display.env,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.xdgData,
    XDG_CONFIG_HOME: dirs.xdgConfig,
    XDG_RUNTIME_DIR: dirs.runtime,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    // The interface polls for releases on its own: never the real update host.
    LUMARO_UPDATE_ENDPOINT: 'http://127.0.0.1:1/latest.json',
    ...extra,
  };
}

/** Runs `bringUp`; when it fails, stops `started` (which has `stop()`) before the failure goes on. */
export async function stoppedOnFailure(started, bringUp) {
  try {
    return await bringUp();
  } catch (e) {
    await started.stop();
    throw e;
  }
}

/** Starts lumaro-quarn; resolves once the main page's bridge answers. */
export async function launch(env, { args = [], page = 'index.html', executable = EXECUTABLE } = {}) {
  const port = await freePort();
  const child = spawnOwned(executable, args, {
    env: { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = once(child, 'exit').then(([code, signal]) => ({ code, signal }));
  const app = {
    child,
    port,
    exited,
    output: () => output,
    /** Connects to the first page whose address contains `match`. */
    async page(match) {
      const target = await waitFor(async () => {
        const list = await CDP.List({ host: '127.0.0.1', port }).catch(() => []);
        return list.find((t) => t.type === 'page' && t.url.includes(match));
      }, { what: `page ${match}`, timeout: 30000 });
      const client = await CDP({ host: '127.0.0.1', port, target });
      return pageDriver(client);
    },
    stop: () => stopChild(child, 'SIGKILL'),
  };
  return stoppedOnFailure(app, async () => {
    app.main = await app.page(page);
    await waitFor(() => app.main.evaluate('typeof window.__LQ_NATIVE__ === "object" && document.readyState === "complete"'),
      { what: 'the main page', timeout: 30000 });
    return app;
  });
}

/** A page expression: the first element matching `selector` whose trimmed text is `text`. */
export const withText = (selector, text) =>
  `[...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim() === ${JSON.stringify(text)})`;

/** A page expression: the first element matching `selector` whose trimmed text starts with `text`. */
export const startingWith = (selector, text) =>
  `[...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim().startsWith(${JSON.stringify(text)}))`;

// No single evaluation may hang a test file: a page that stops answering fails it.
const EVALUATE_TIMEOUT_MS = 120000;

export function pageDriver(client) {
  const evaluate = async (expression) => {
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the page did not answer within ${EVALUATE_TIMEOUT_MS} ms`)), EVALUATE_TIMEOUT_MS);
    });
    const { result, exceptionDetails } = await Promise.race([
      client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true }),
      late,
    ]).finally(() => clearTimeout(timer));
    if (exceptionDetails) {
      const detail = exceptionDetails.exception?.value ?? exceptionDetails.exception?.description ?? exceptionDetails.text;
      throw new Error(String(detail));
    }
    return result.value;
  };
  // The press and the release carry their own times, 50 ms apart: however late a
  // loaded machine delivers the release, the page sees a click, never a hold.
  const pressAt = async ({ x, y }) => {
    const pressed = Date.now() / 1000;
    const mouse = (type, timestamp) =>
      client.Input.dispatchMouseEvent({ type, x, y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1, timestamp });
    await client.Input.dispatchMouseEvent({ type: 'mouseMoved', x, y, timestamp: pressed });
    await mouse('mousePressed', pressed);
    await mouse('mouseReleased', pressed + 0.05);
  };
  /**
   * A real press on the centre of the element the page expression `find` yields,
   * once it is there, enabled and within a user's reach (reach.mjs): wholly
   * inside the window after scrolling what a user can scroll, and on top at
   * its centre. One that stays out of reach for `timeout` ms fails the test, naming it.
   */
  const press = async (find, what = find, { timeout = 30000 } = {}) =>
    pressAt(await untilReachable(() => evaluate(`(() => {
      const el = ${find};
      if (!el) return undefined;
      if (el.disabled) return { problem: 'is disabled' };
      return (${reachOf})(el);
    })()`), what, timeout));
  return {
    client,
    evaluate,
    pressAt,
    press,
    /** The same real press; a user clicks by pressing. */
    click: press,
    /** Sets the value of the field `find` yields the way typing or choosing does (React reads input and change events). */
    fill: (find, value) =>
      evaluate(`(() => {
        const el = ${find};
        Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, ${JSON.stringify(value)});
        el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
      })()`),
    /** invokeNative from the page: { ok, value } or { ok: false, error }. */
    invoke: (name, args = {}) =>
      evaluate(`window.__LQ_NATIVE__.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)})
        .then(value => ({ ok: true, value }), error => ({ ok: false, error }))`),
    /** A PNG of the page as drawn, or of `clip` ({ x, y, width, height }) only. */
    async screenshot(clip) {
      const { data } = await client.Page.captureScreenshot({ format: 'png', ...(clip && { clip: { ...clip, scale: 1 } }) });
      return Buffer.from(data, 'base64');
    },
    close: () => client.close(),
  };
}
