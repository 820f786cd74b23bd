// The HTTP facility end to end: the real shell, the real nativeFetch in its
// page, and loopback servers standing in for a provider and for a host that
// must never be reached.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch } from '../harness/desktop.mjs';
import { startStreamServer } from '../../tools/fakes/stream-server/server.mjs';
import { loadModule } from '../../tools/fakes/stream-server/page-modules.mjs';

let display, app, provider, forbidden, untrusted;

// A certificate no authority signed.
function selfSigned() {
  const dir = mkdtempSync(join(tmpdir(), 'lq-tls-'));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem')], { stdio: 'ignore' });
  return { key: readFileSync(join(dir, 'key.pem')), cert: readFileSync(join(dir, 'cert.pem')) };
}

before(async () => {
  display = await startDisplay({ windowManager: false });
  provider = await startStreamServer();
  forbidden = await startStreamServer();
  untrusted = await startStreamServer({ tls: selfSigned() });
  app = await launch(appEnv(display, freshHome(), {
    LUMARO_PROVIDER_HOSTS: `venice=${provider.origin},routeway=${untrusted.origin}` }));
  await loadModule(app.main, 'platform/http.ts', '__lqHttp');
});

after(async () => {
  await app?.stop();
  await provider?.close();
  await forbidden?.close();
  await untrusted?.close();
  await display?.stop();
});

// Reads a response body in the page, noting when each chunk arrived.
const readChunks = (call) => `(async () => {
  const res = await ${call};
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  const chunks = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push({ text: decoder.decode(value), at: Date.now() });
  }
  return { status: res.status, chunks };
})()`;

const outcome = (call) => `${call}.then((r) => 'status ' + r.status, (e) => e.name + ': ' + e.message)`;

test('the override is printed at start-up and told to the interface', async () => {
  assert.match(app.output(), new RegExp(`provider hosts overridden by LUMARO_PROVIDER_HOSTS: venice=${provider.origin}`));
  assert.deepEqual(await app.main.invoke('plugin:app|provider_hosts'), {
    ok: true,
    value: { venice: provider.origin, openrouter: 'https://openrouter.ai', routeway: untrusted.origin },
  });
});

test('a stream sent in five pieces one second apart reaches the page piece by piece', async () => {
  const { status, chunks } = await app.main.evaluate(readChunks(`__lqHttp.nativeFetch('${provider.origin}/pieces?n=5&gap=1000&id=five')`));
  assert.equal(status, 200);
  assert.deepEqual(chunks.map((c) => c.text), ['piece 0\n', 'piece 1\n', 'piece 2\n', 'piece 3\n', 'piece 4\n']);
  const sent = provider.sends.filter((s) => s.id === 'five');
  for (let i = 0; i < 4; i++) {
    assert.ok(chunks[i].at < sent[i + 1].at, `piece ${i} arrived at ${chunks[i].at}, after piece ${i + 1} was sent at ${sent[i + 1].at}`);
  }
});

test('a 401 with a body reaches the page as a response, not an error', async () => {
  const res = await app.main.evaluate(`__lqHttp.nativeFetch('${provider.origin}/status/401', {
      method: 'POST', headers: { Authorization: 'Bearer k', 'Content-Type': 'application/json' }, body: '{"model":"m"}' })
    .then(async (r) => ({ status: r.status, ok: r.ok, type: r.headers.get('content-type'), body: await r.json(), url: r.url }))`);
  assert.deepEqual(res, { status: 401, ok: false, type: 'application/json',
    body: { error: { message: 'No auth credentials found' } }, url: `${provider.origin}/status/401` });
  const request = provider.requests.find((r) => r.path === '/status/401');
  assert.equal(request.method, 'POST');
  assert.equal(request.headers.authorization, 'Bearer k');
  assert.equal(request.headers.cookie, undefined);
});

test('a host off the list and a redirect off the list are refused without reaching that host', async () => {
  assert.equal(await app.main.evaluate(outcome(`__lqHttp.nativeFetch('${forbidden.origin}/secret')`)),
    `TypeError: url not allowed by the HTTP scope: ${forbidden.origin}/secret`);
  const hop = `${provider.origin}/redirect?to=${encodeURIComponent(`${forbidden.origin}/secret`)}`;
  assert.equal(await app.main.evaluate(outcome(`__lqHttp.nativeFetch('${hop}')`)),
    `TypeError: redirect refused: url not allowed by the HTTP scope: ${forbidden.origin}/secret`);
  assert.ok(provider.requests.some((r) => r.path.startsWith('/redirect')), 'the allowed host was asked');
  assert.equal(forbidden.connections.length, 0, 'the forbidden host was never connected to');
  const within = `${provider.origin}/redirect?to=${encodeURIComponent(`${provider.origin}/ok`)}`;
  assert.equal(await app.main.evaluate(outcome(`__lqHttp.nativeFetch('${within}')`)), 'status 200');
});

test('headers that steer the connection or the virtual host are refused before anything is sent', async () => {
  const asked = provider.requests.length;
  for (const [name, value] of [['Host', 'api.venice.ai'], ['Content-Length', '0'], ['Transfer-Encoding', 'chunked'], ['Connection', 'close']]) {
    assert.deepEqual(await app.main.invoke('plugin:http|fetch', { method: 'GET', url: `${provider.origin}/ok`, headers: [[name, value]], body: null }),
      { ok: false, error: `the header ${name} may not be set by a page` });
  }
  assert.equal(provider.requests.length, asked);
});

test('a body many times the window the shell sends ahead arrives whole, paced by the page', async () => {
  const url = `${provider.origin}/events?bytes=${12 << 20}&size=1024`;
  const length = (call) => `${call}.then((r) => r.arrayBuffer()).then((b) => b.byteLength)`;
  const [ours, theirs] = [await app.main.evaluate(length(`__lqHttp.nativeFetch('${url}')`)), await app.main.evaluate(length(`fetch('${url}')`))];
  assert.ok(ours > 12 << 20, `${ours} bytes`);
  assert.equal(ours, theirs);
});

test('a dropped connection and an untrusted certificate both reject with a TypeError', async () => {
  assert.match(await app.main.evaluate(outcome(`__lqHttp.nativeFetch('${provider.origin}/drop')`)), /^TypeError: /);
  // A POST is sent once: a second one could be billed twice.
  assert.match(await app.main.evaluate(outcome(`__lqHttp.nativeFetch('${provider.origin}/drop?post', { method: 'POST', body: '{}' })`)), /^TypeError: /);
  assert.equal(provider.requests.filter((r) => r.path === '/drop?post').length, 1);
  assert.match(await app.main.evaluate(outcome(`__lqHttp.nativeFetch('${untrusted.origin}/secret')`)), /^TypeError: SSL handshake failed/);
  assert.equal(untrusted.requests.length, 0, 'no request crossed the untrusted connection');
});

test('cancelling mid-stream closes the connection within a second', async () => {
  const { abortedAt, error } = await app.main.evaluate(`(async () => {
    const controller = new AbortController();
    const res = await __lqHttp.nativeFetch('${provider.origin}/pieces?n=50&gap=200&id=cancel', { signal: controller.signal });
    const reader = res.body.getReader();
    await reader.read();
    const abortedAt = Date.now();
    controller.abort();
    const error = await reader.read().then(() => 'no error', (e) => e.name);
    return { abortedAt, error };
  })()`);
  assert.equal(error, 'AbortError');
  const connection = provider.requests.find((r) => r.path.includes('id=cancel')).connection;
  await waitFor(() => connection.closedAt, { timeout: 5000, what: 'the connection to close' });
  assert.ok(connection.closedAt - abortedAt < 1000, `closed ${connection.closedAt - abortedAt} ms after the abort`);
  const sentAfter = provider.sends.filter((s) => s.id === 'cancel' && s.at > connection.closedAt).length;
  assert.equal(sentAfter, 0);
});

test('eight streams at once all progress', async () => {
  const streams = await app.main.evaluate(`Promise.all(Array.from({ length: 8 }, (_, k) =>
    ${readChunks(`__lqHttp.nativeFetch('${provider.origin}/pieces?n=4&gap=500&id=s' + k)`)}))`);
  const lastSent = Math.min(...Array.from({ length: 8 }, (_, k) =>
    Math.max(...provider.sends.filter((s) => s.id === `s${k}`).map((s) => s.at))));
  for (const [k, s] of streams.entries()) {
    assert.equal(s.chunks.map((c) => c.text).join(''), 'piece 0\npiece 1\npiece 2\npiece 3\n', `stream ${k}`);
    assert.ok(s.chunks[0].at < lastSent, `stream ${k} got its first piece only after another stream had ended`);
  }
});
