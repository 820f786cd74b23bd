#!/usr/bin/env node
// Serves the built browser version (dist/) on loopback against an account
// service, the way a web host would serve it: the page learns the service's
// address and public key from /service-config.json on its own origin.
//
//   node tools/dev/serve-browser.mjs [--port N] [--account-url URL --anon-key KEY]
//
// The address and key default to LUMARO_ACCOUNT_SERVICE_URL and
// LUMARO_ACCOUNT_SERVICE_KEY, which `tools/dev/run.sh --browser` sets to the
// local account service it starts. Prints "serving <url>" once it listens.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { DIST, serveDist } from './static-site.mjs';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '8080' },
    'account-url': { type: 'string', default: process.env.LUMARO_ACCOUNT_SERVICE_URL ?? '' },
    'anon-key': { type: 'string', default: process.env.LUMARO_ACCOUNT_SERVICE_KEY ?? '' },
  },
});

const fail = (text) => {
  console.error(`serve-browser: ${text}`);
  process.exit(2);
};

const port = Number(values.port);
if (!Number.isInteger(port) || port < 0 || port > 65535) fail(`--port must be a port number, not "${values.port}"`);
const url = values['account-url'];
const anonKey = values['anon-key'];
if (!url || !anonKey) fail('give the account service with --account-url and --anon-key (or LUMARO_ACCOUNT_SERVICE_URL and LUMARO_ACCOUNT_SERVICE_KEY)');
try {
  new URL(url);
} catch {
  fail(`--account-url is not an address: "${url}"`);
}
if (!existsSync(join(DIST, 'index.html'))) fail(`no built site in ${DIST}; run tools/dev/build.sh first`);

const config = JSON.stringify({ accountService: { url, anonKey } });
const site = await serveDist({ port, extraFiles: { '/service-config.json': config } }).catch((e) => fail(`cannot listen on port ${port}: ${e.message}`));
console.log(`serving ${site.url}`);
console.log(`account service ${url}`);
const stop = () => site.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
