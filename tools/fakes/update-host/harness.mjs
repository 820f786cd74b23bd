// The loopback update host with a release folder, and minisign keys made at
// test time with Debian's minisign.
import { execFileSync } from 'node:child_process';
import { spawnOwned, stopChild } from '../spawn-owned.mjs';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const SERVER = resolve(import.meta.dirname, 'server.mjs');

export function makeKey() {
  const dir = mkdtempSync(join(tmpdir(), 'lq-key-'));
  execFileSync('minisign', ['-G', '-W', '-f', '-p', join(dir, 'key.pub'), '-s', join(dir, 'key.sec')], { stdio: 'ignore' });
  return {
    /** Base64 of the public-key file, as the updater configuration holds it. */
    publicKey: readFileSync(join(dir, 'key.pub')).toString('base64'),
    /**
     * Base64 of the signature file for `file`, with the trusted comment given
     * ("release", naming neither file nor version, unless told).
     */
    sign(file, comment = 'release') {
      const sig = join(dir, 'out.minisig');
      execFileSync('minisign', ['-S', '-s', join(dir, 'key.sec'), '-m', file, '-x', sig, '-t', comment], { stdio: 'ignore' });
      return readFileSync(sig).toString('base64');
    },
  };
}

export async function startUpdateHost() {
  const root = mkdtempSync(join(tmpdir(), 'lq-releases-'));
  const child = spawnOwned(process.execPath, [SERVER, '--port', '0', '--root', root], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const log = [];
  lines.on('line', (line) => log.push(line));
  const [first] = await once(lines, 'line');
  const url = first.replace(/^listening /, '');
  return {
    url,
    root,
    /** Every line the host logged, oldest first: its address, then "GET /latest.json" and the like. */
    log,
    endpoint: `${url}/latest.json`,
    /** Publishes a release of `version` whose package is `name` in the root, or at the address `name`. */
    publish(version, name, signature) {
      writeFileSync(join(root, 'latest.json'), JSON.stringify({
        version, notes: null, pub_date: '2026-12-01T00:00:00Z',
        platforms: { 'linux-x86_64': { url: name.includes('://') ? name : `${url}/${name}`, signature } },
      }));
    },
    stop: () => stopChild(child),
  };
}
