#!/usr/bin/env node
// The local account service (Supabase auth, REST and functions over PGlite):
//   node tools/fakes/account-service/server.mjs --port N [--data DIR] [--auto-confirm] [--test-hooks] …
// Prints "listening <base-url>" first, then "anon-key <key>". See README.md.

import { mkdir } from 'node:fs/promises';
import { parseArgs } from 'node:util';
import { DEFAULTS, startAccountService } from './app.mjs';

const USAGE = `usage: server.mjs --port N [--data DIR] [--auto-confirm] [--test-hooks]
  [--site-url URL] [--redirect-allow URL,…] [--support-email ADDRESS] [--account-actions NAME]
  [--jwt-expiry S] [--refresh-reuse-interval S] [--reauth-after S] [--mail-interval S]`;

function wholeNumber(name, text) {
  if (text === undefined) return undefined;
  if (!/^\d+$/.test(text)) throw new Error(`--${name} takes a whole number`);
  return Number(text);
}

function readOptions(argv) {
  const { values } = parseArgs({
    args: argv,
    options: {
      port: { type: 'string', default: '0' },
      data: { type: 'string' },
      'auto-confirm': { type: 'boolean', default: false },
      'test-hooks': { type: 'boolean', default: false },
      'site-url': { type: 'string' },
      'redirect-allow': { type: 'string' },
      'support-email': { type: 'string' },
      'account-actions': { type: 'string' },
      'jwt-expiry': { type: 'string' },
      'refresh-reuse-interval': { type: 'string' },
      'reauth-after': { type: 'string' },
      'mail-interval': { type: 'string' },
    },
  });
  const port = wholeNumber('port', values.port);
  if (port > 65535) throw new Error('--port must be 0-65535');
  if (values['site-url']) new URL(values['site-url']);
  const jwtExpiry = wholeNumber('jwt-expiry', values['jwt-expiry']) ?? DEFAULTS.jwtExpiry;
  if (jwtExpiry < 1) throw new Error('--jwt-expiry must be at least 1 second');
  return {
    port,
    dataFolder: values.data,
    autoConfirm: values['auto-confirm'],
    testHooks: values['test-hooks'],
    siteUrl: values['site-url'] ?? null,
    redirectAllow: (values['redirect-allow'] ?? '').split(',').map((s) => s.trim()).filter(Boolean),
    supportEmail: values['support-email'] ?? DEFAULTS.supportEmail,
    accountActionsName: values['account-actions'] ?? DEFAULTS.accountActionsName,
    jwtExpiry,
    refreshReuseInterval: wholeNumber('refresh-reuse-interval', values['refresh-reuse-interval']) ?? DEFAULTS.refreshReuseInterval,
    reauthAfter: wholeNumber('reauth-after', values['reauth-after']) ?? DEFAULTS.reauthAfter,
    mailInterval: wholeNumber('mail-interval', values['mail-interval']) ?? DEFAULTS.mailInterval,
    notify: (line) => process.stdout.write(`${line}\n`),
  };
}

let options;
try {
  options = readOptions(process.argv.slice(2));
} catch (e) {
  process.stderr.write(`${e.message}\n${USAGE}\n`);
  process.exit(2);
}

if (options.dataFolder) await mkdir(options.dataFolder, { recursive: true, mode: 0o700 });
const service = await startAccountService(options);
process.stdout.write(`listening ${service.baseUrl}\nanon-key ${service.anonKey}\n`);

let stopping = false;
const stop = () => {
  if (stopping) return;
  stopping = true;
  service.close().then(() => process.exit(0), (e) => {
    process.stderr.write(`${e.stack ?? e}\n`);
    process.exit(1);
  });
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
