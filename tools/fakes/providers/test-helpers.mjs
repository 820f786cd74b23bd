import { spawnOwned, stopChild } from '../spawn-owned.mjs';
import { fileURLToPath } from 'node:url';

const SERVER = fileURLToPath(new URL('./server.mjs', import.meta.url));

/** Starts one fake as its own process; resolves with its base URL and a stop function. */
export async function startFake(provider, extra = []) {
  const child = spawnOwned(process.execPath, [SERVER, '--provider', provider, '--port', '0', ...extra], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.setEncoding('utf8');
  const firstLine = await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolve(out.slice(0, nl));
    });
    child.on('exit', (code) => reject(new Error(`fake exited with ${code}`)));
  });
  const base = firstLine.replace(/^listening /, '');
  return {
    firstLine,
    base,
    log: async (path) => (await fetch(`${base}/__log${path ? `?path=${encodeURIComponent(path)}` : ''}`)).json(),
    reset: () => fetch(`${base}/__reset`, { method: 'POST' }),
    configure: (config) => fetch(`${base}/__config`, { method: 'POST', body: JSON.stringify(config) }),
    stop: () => stopChild(child),
  };
}

export function chatBody(text, extra = {}) {
  return { model: 'z-ai/glm-5.2', stream: true, messages: [{ role: 'user', content: text }], ...extra };
}

export async function post(url, body, key = 'test-key', headers = {}) {
  return fetch(url, {
    method: 'POST',
    headers: { authorization: `Bearer ${key}`, 'content-type': 'application/json', ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
}

/** The data events of an SSE body, parsed, and its comment lines. */
export function sseEvents(text) {
  const lines = text.split('\n');
  return {
    data: lines.filter((l) => l.startsWith('data: ') && l !== 'data: [DONE]').map((l) => JSON.parse(l.slice(6))),
    comments: lines.filter((l) => l.startsWith(':')),
    done: lines.includes('data: [DONE]'),
  };
}
