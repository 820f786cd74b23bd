// Serves the built documents on loopback the way the web host does: every path
// that matches no file answers index.html with status 200.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';

export const DIST = resolve(import.meta.dirname, '../../dist');

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json',
  '.txt': 'text/plain', '.wasm': 'application/wasm',
};

/**
 * `failPath(path)` may return a status to answer instead of the file;
 * `extraFiles` maps a path to a body served in place of any file, as JSON when
 * the path ends in .json (such as '/service-config.json').
 */
export async function serveDist({ failPath = () => 0, extraFiles = {} } = {}) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const status = failPath(path);
    if (status) {
      res.writeHead(status, { 'content-type': 'text/plain' }).end('injected failure');
      return;
    }
    if (Object.hasOwn(extraFiles, path)) {
      res.writeHead(200, { 'content-type': TYPES[extname(path)] ?? 'text/plain', 'cache-control': 'no-cache' });
      res.end(extraFiles[path]);
      return;
    }
    let file = normalize(join(DIST, path));
    if (!file.startsWith(DIST)) file = join(DIST, 'index.html');
    const found = await stat(file).then((s) => s.isFile(), () => false);
    if (!found) file = join(DIST, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-cache' });
    res.end(await readFile(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}
