// Starts the local account service as a child process for tests, and wraps
// its test hooks:
//   const service = await startService({ args: ['--auto-confirm'] });
//   service.url, service.anonKey, await service.hooks.confirm(email), await service.stop()
//   const { user, access_token } = await service.createUser('a@example.test', 'password1')

import { spawnOwned, stopChild } from '../spawn-owned.mjs';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const SERVER = fileURLToPath(new URL('./server.mjs', import.meta.url));

export function startService({ args = [], dataFolder = null, testHooks = true } = {}) {
  const argv = [SERVER, '--port', '0', ...(testHooks ? ['--test-hooks'] : []), ...(dataFolder ? ['--data', dataFolder] : []), ...args];
  const child = spawnOwned(process.execPath, argv, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const found = {};
    lines.on('line', (line) => {
      const [word, value] = line.split(' ');
      if (word === 'listening' || word === 'anon-key') found[word] = value;
      if (found.listening && found['anon-key'] && !found.done) {
        found.done = true;
        resolve(serviceHandle(child, found.listening, found['anon-key'], () => stderr));
      }
    });
    child.once('exit', (code) => reject(new Error(`account service exited with ${code}: ${stderr}`)));
  });
}

function serviceHandle(child, url, anonKey, stderr) {
  async function hook(method, path, body) {
    const res = await fetch(`${url}/__test${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const value = await res.json();
    if (!res.ok) throw new Error(`test hook ${path} answered ${res.status}: ${value.error}`);
    return value;
  }

  const hooks = {
    confirm: (email) => hook('POST', '/confirm', { email }),
    mails: (filter = {}) => hook('GET', `/mails?${new URLSearchParams(filter)}`),
    pause: () => hook('POST', '/pause'),
    resume: () => hook('POST', '/resume'),
    held: (path = '/') => hook('GET', `/held?${new URLSearchParams({ path })}`).then((v) => v.held),
    failNext: (rule) => hook('POST', '/fail-next', rule),
    reset: () => hook('POST', '/reset'),
  };

  // Signs up, confirms and signs in through the public API → the session answer.
  async function createUser(email, password, metadata = {}) {
    const call = async (path, body) => {
      const res = await fetch(`${url}/auth/v1${path}`, {
        method: 'POST',
        headers: { apikey: anonKey, 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      const value = await res.json();
      if (!res.ok) throw new Error(`${path} answered ${res.status}: ${value.msg ?? value.message}`);
      return value;
    };
    await call('/signup', { email, password, data: metadata });
    await hooks.confirm(email);
    return call('/token?grant_type=password', { email, password });
  }

  const stop = () => stopChild(child);

  return { url, anonKey, hooks, createUser, stop, stderr };
}
