// Serves the built documents on loopback the way the web host does: a path
// is the file itself, else with ".html", else its folder's index.html; every
// other path answers index.html with status 200 (dist/_redirects). Headers
// come from dist/_headers: every rule whose path matches ("/*" matches every
// path), and a path answered with index.html carries index.html's rule. A path
// that does not decode is answered 400 and the server goes on.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';

export const DIST = resolve(import.meta.dirname, '../../dist');

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json',
  '.txt': 'text/plain', '.wasm': 'application/wasm',
};

/** The host's headers file: a path line, then indented "Name: value" lines. */
export function parseHeaders(text) {
  const rules = new Map();
  let current;
  for (const line of text.split('\n')) {
    if (!line.trim() || line.trim().startsWith('#')) continue;
    if (!/^\s/.test(line)) {
      current = {};
      rules.set(line.trim(), current);
      continue;
    }
    const colon = line.indexOf(':');
    if (current && colon > 0) current[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  return rules;
}

/** The headers of every rule matching `path`, in file order; `fallback` when no exact rule names it. */
function headersFor(rules, path, fallback) {
  const headers = {};
  for (const [pattern, rule] of rules) {
    if (pattern.endsWith('/*') && path.startsWith(pattern.slice(0, -1))) Object.assign(headers, rule);
  }
  return Object.assign(headers, rules.get(path) ?? (fallback ? rules.get(fallback) : undefined) ?? {});
}

function decoded(path) {
  try {
    return decodeURIComponent(path);
  } catch {
    return null;
  }
}

const isFile = (file) => stat(file).then((s) => s.isFile(), () => false);

async function resolveFile(path) {
  const base = normalize(join(DIST, path));
  if (base !== DIST && !base.startsWith(DIST + sep)) return null;
  for (const file of [base, `${base}.html`, join(base, 'index.html')]) if (await isFile(file)) return file;
  return null;
}

/**
 * `failPath(path)` may return a status to answer instead of the file;
 * `extraFiles` maps a path to a body served in place of any file, as JSON when
 * the path ends in .json (such as '/service-config.json'). `requests` lists
 * every path asked for. `port` 0 picks a free one.
 */
export async function serveDist({ failPath = () => 0, extraFiles = {}, port: wanted = 0, host = '127.0.0.1' } = {}) {
  const rules = parseHeaders(readFileSync(join(DIST, '_headers'), 'utf8'));
  const requests = [];
  async function answer(req, res) {
    const raw = new URL(req.url, 'http://x').pathname;
    const path = decoded(raw);
    if (path === null) {
      res.writeHead(400, { ...headersFor(rules, raw), 'content-type': 'text/plain' }).end('bad path');
      return;
    }
    requests.push(path);
    const status = failPath(path);
    if (status) {
      res.writeHead(status, { 'content-type': 'text/plain' }).end('injected failure');
      return;
    }
    if (Object.hasOwn(extraFiles, path)) {
      res.writeHead(200, { ...headersFor(rules, path), 'content-type': TYPES[extname(path)] ?? 'text/plain', 'cache-control': 'no-cache' });
      res.end(extraFiles[path]);
      return;
    }
    const found = await resolveFile(path);
    const file = found ?? join(DIST, 'index.html');
    const headers = headersFor(rules, path, file === join(DIST, 'index.html') ? '/index.html' : undefined);
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', ...headers });
    res.end(await readFile(file));
  }
  const server = createServer((req, res) => {
    answer(req, res).catch((e) => {
      if (!res.headersSent) res.writeHead(500, { 'content-type': 'text/plain' });
      res.end(String(e?.message ?? e));
    });
  });
  await new Promise((r, reject) => {
    server.once('error', reject);
    server.listen(wanted, host, r);
  });
  const port = server.address().port;
  return { url: `http://127.0.0.1:${port}`, port, requests, close: () => new Promise((r) => server.close(r)) };
}
