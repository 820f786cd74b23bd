// A loopback HTTP server for the HTTP facility's tests and benchmark. It
// records every connection (opened, closed) and every request, and serves:
//   /pieces?n=5&gap=1000   n text pieces "piece i\n", gap ms apart, each send time recorded
//   /events?bytes=N&size=K event-stream lines of about K bytes until N bytes are sent,
//                          each "data: {"t": <send ms>, "pad": "…"}"
//   /events?rate=R&count=C&size=K  the same lines, C of them, R a second
//   /redirect?to=URL       302 to URL
//   /status/401            401 with a JSON error body
//   /drop                  the connection closed without an answer
//   anything else          200 "ok"
// Every answer allows any origin, so the web view's own fetch can read it too.
// With { tls } it serves https (connections counted once the handshake is done).
// Run alone: node tools/fakes/stream-server/server.mjs --port 0
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';

// tls: { key, cert } in PEM serves https instead.
export async function startStreamServer({ port = 0, tls } = {}) {
  const state = { connections: [], requests: [], sends: [] };
  const handle = (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    state.requests.push({ method: req.method, path: url.pathname + url.search, headers: req.headers,
      connection: req.socket.lqRecord });
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Allow-Headers', '*');
    if (req.method === 'OPTIONS') return res.writeHead(204).end();
    if (url.pathname === '/pieces') return pieces(res, url, state);
    if (url.pathname === '/events') return events(res, url);
    if (url.pathname === '/redirect') return res.writeHead(302, { Location: url.searchParams.get('to') }).end();
    if (url.pathname === '/drop') return req.socket.destroy();
    if (url.pathname === '/status/401') {
      return res.writeHead(401, { 'Content-Type': 'application/json' })
        .end(JSON.stringify({ error: { message: 'No auth credentials found' } }));
    }
    res.writeHead(200, { 'Content-Type': 'text/plain' }).end('ok');
  };
  const server = tls ? createTlsServer(tls, handle) : createServer(handle);
  server.on(tls ? 'secureConnection' : 'connection', (socket) => {
    const record = { openedAt: Date.now(), closedAt: null };
    socket.lqRecord = record;
    state.connections.push(record);
    socket.on('close', () => (record.closedAt = Date.now()));
  });
  await new Promise((res) => server.listen(port, '127.0.0.1', res));
  const origin = `${tls ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;
  return {
    origin,
    ...state,
    close: () => new Promise((res) => {
      server.closeAllConnections();
      server.close(res);
    }),
  };
}

function pieces(res, url, state) {
  const n = Number(url.searchParams.get('n') ?? 5);
  const gap = Number(url.searchParams.get('gap') ?? 1000);
  const id = url.searchParams.get('id') ?? '';
  res.writeHead(200, { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' });
  let i = 0;
  const next = () => {
    if (res.destroyed) return;
    state.sends.push({ id, piece: i, at: Date.now() });
    res.write(`piece ${i}\n`);
    if (++i < n) setTimeout(next, gap);
    else res.end();
  };
  next();
}

function events(res, url) {
  const total = Number(url.searchParams.get('bytes') ?? 1 << 20);
  const size = Number(url.searchParams.get('size') ?? 1024);
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
  const pad = 'x'.repeat(Math.max(0, size - 40));
  if (url.searchParams.has('rate')) return paced(res, pad, Number(url.searchParams.get('rate')), Number(url.searchParams.get('count') ?? 100));
  let sent = 0;
  const pump = () => {
    while (sent < total) {
      const line = `data: {"t":${Date.now()},"pad":"${pad}"}\n\n`;
      sent += line.length;
      if (!res.write(line)) return res.once('drain', pump);
    }
    res.end();
  };
  pump();
}

// Each line is due at a fixed time from the start, so a late timer does not
// slow the rate down.
function paced(res, pad, rate, count) {
  const start = Date.now();
  let i = 0;
  const next = () => {
    if (res.destroyed) return;
    res.write(`data: {"t":${Date.now()},"pad":"${pad}"}\n\n`);
    if (++i >= count) return res.end();
    setTimeout(next, Math.max(0, start + (i * 1000) / rate - Date.now()));
  };
  next();
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const i = process.argv.indexOf('--port');
  const started = await startStreamServer({ port: i > 0 ? Number(process.argv[i + 1]) : 0 });
  console.log(`listening ${started.origin}`);
}
