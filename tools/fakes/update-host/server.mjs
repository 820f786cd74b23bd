// A loopback stand-in for the update host. It serves a folder:
//   /latest.json           the folder's latest.json, revalidated on every load;
//                          with a file latest.status beside it, that status instead
//                          (204 with no body, anything else with a short text);
//                          while a file latest.hold is there, the answer waits
//   /<file>                a file of the folder as application/octet-stream, sent in
//                          several writes; the address's query picks a behaviour:
//     ?status=N            answer N with a short text body instead
//     ?redirect=URL        answer 302 to URL
//     ?stall=MS            send the first half, go silent for MS, then the rest
//     ?trickle=MS&for=MS   the file in small writes MS apart, spread over the second MS
//     ?bytes=N             N zero bytes, chunked with no length (a runaway package)
//     ?bytes=N&declare=1   the same with Content-Length: N
// Each request is logged on standard output as "GET <path>", and the end of a
// zeros answer as "sent N of <path>" (N: the bytes written before the client
// closed or all were sent).
// Run alone: node tools/fakes/update-host/server.mjs --port 0 --root DIR
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { STATUS_CODES } from 'node:http';

const CHUNK = 64 * 1024;

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

function text(res, status) {
  if (status === 204) return res.writeHead(204).end();
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' }).end(`${STATUS_CODES[status] ?? 'status'}\r\n`);
}

async function manifest(res, root) {
  while (existsSync(join(root, 'latest.hold')) && !res.destroyed) await pause(50);
  const statusFile = join(root, 'latest.status');
  if (existsSync(statusFile)) return text(res, Number(readFileSync(statusFile, 'utf8').trim()));
  const file = join(root, 'latest.json');
  if (!existsSync(file)) return text(res, 404);
  res.writeHead(200, {
    'Content-Type': 'application/json',
    'Cache-Control': 'no-cache, max-age=0, must-revalidate',
  }).end(readFileSync(file));
}

async function zeros(res, count, declare, path) {
  const headers = { 'Content-Type': 'application/octet-stream' };
  if (declare) headers['Content-Length'] = String(count);
  res.writeHead(200, headers);
  const block = Buffer.alloc(CHUNK);
  let sent = 0;
  while (sent < count && !res.destroyed) {
    const piece = block.subarray(0, Math.min(CHUNK, count - sent));
    sent += piece.length;
    if (!res.write(piece)) await new Promise((r) => { res.once('drain', r); res.once('close', r); });
  }
  res.end();
  process.stdout.write(`sent ${sent} of ${path}\n`);
}

async function trickle(res, file, gapMs, forMs) {
  const body = readFileSync(file);
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(body.length) });
  const writes = Math.max(1, Math.ceil(forMs / gapMs));
  const size = Math.ceil(body.length / writes);
  for (let at = 0; at < body.length && !res.destroyed; at += size) {
    if (at > 0) await pause(gapMs);
    res.write(body.subarray(at, at + size));
  }
  res.end();
}

async function pkg(res, file, stallMs) {
  const body = readFileSync(file);
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(body.length) });
  const half = Math.floor(body.length / 2);
  res.write(body.subarray(0, half));
  if (stallMs) await pause(stallMs);
  for (let at = half; at < body.length && !res.destroyed; at += CHUNK) res.write(body.subarray(at, at + CHUNK));
  res.end();
}

export async function startUpdateHost({ port = 0, root }) {
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    process.stdout.write(`${req.method} ${url.pathname}${url.search}\n`);
    if (req.method !== 'GET') return text(res, 405);
    if (url.pathname === '/latest.json') return manifest(res, root);
    const q = url.searchParams;
    if (q.has('status')) return text(res, Number(q.get('status')));
    if (q.has('redirect')) return res.writeHead(302, { Location: q.get('redirect') }).end();
    if (q.has('bytes')) return zeros(res, Number(q.get('bytes')), q.get('declare') === '1', url.pathname);
    const name = basename(decodeURIComponent(url.pathname));
    const file = join(root, name);
    if (!name || name.startsWith('.') || !existsSync(file)) return text(res, 404);
    if (q.has('trickle')) return trickle(res, file, Number(q.get('trickle')), Number(q.get('for') ?? 0));
    return pkg(res, file, Number(q.get('stall') ?? 0));
  });
  await new Promise((r) => server.listen(port, '127.0.0.1', r));
  return { server, url: `http://127.0.0.1:${server.address().port}` };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const arg = (name, fallback) => {
    const i = process.argv.indexOf(name);
    return i >= 0 ? process.argv[i + 1] : fallback;
  };
  const root = arg('--root', process.cwd());
  const { url } = await startUpdateHost({ port: Number(arg('--port', '0')), root });
  process.stdout.write(`listening ${url}\n`);
}
