// The local account service: one HTTP server on loopback with Supabase's
// auth (/auth/v1), REST (/rest/v1) and functions (/functions/v1) APIs over
// one PGlite database, plus the optional test hooks (/__test).

import { createServer } from 'node:http';
import { join } from 'node:path';
import { createAuth } from './auth.mjs';
import { AuthError, sendAuthError } from './auth-errors.mjs';
import { createFunctions } from './functions.mjs';
import { createGate, createHooks } from './hooks.mjs';
import { answerPreflight, parseJson, readBody, sendJson } from './http.mjs';
import { loadTables, openDatabase } from './db.mjs';
import { loadKeys } from './keys.mjs';
import { createOutbox } from './mail.mjs';
import { createRest } from './rest.mjs';

export const DEFAULTS = {
  autoConfirm: false,
  testHooks: false,
  jwtExpiry: 3600,
  refreshReuseInterval: 10,
  reauthAfter: null,
  mailInterval: 60,
  siteUrl: null,
  redirectAllow: [],
  supportEmail: 'support@localhost',
  accountActionsName: 'account-actions',
};

// options: DEFAULTS plus { port, dataFolder, notify(line) }.
export async function startAccountService(options) {
  const config = { ...DEFAULTS, ...options };
  const db = await openDatabase(config.dataFolder && join(config.dataFolder, 'db'));
  const keys = await loadKeys(config.dataFolder);
  const tables = await loadTables(db);
  const server = createServer();
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(config.port ?? 0, '127.0.0.1', resolve);
  });
  const baseUrl = `http://127.0.0.1:${server.address().port}`;
  config.siteUrl ??= `${baseUrl}/`;

  const outbox = createOutbox({ folder: config.dataFolder && join(config.dataFolder, 'mailbox'), from: config.supportEmail, notify: config.notify ?? (() => {}) });
  const gate = createGate();
  const auth = createAuth({ db, keys, outbox, config, baseUrl });
  const rest = createRest({ db, keys, tables });
  const functions = createFunctions({ db, keys, outbox, config });
  const hooks = config.testHooks ? createHooks({ db, gate, outbox, auth }) : null;

  async function route(req, res) {
    const url = new URL(req.url, baseUrl);
    const path = url.pathname;
    if (req.method === 'OPTIONS' && !path.startsWith('/__test/')) return answerPreflight(req, res);
    const buffer = await readBody(req);
    const body = parseJson(buffer);
    if (path.startsWith('/__test/') && hooks) return hooks.handle(req, res, path.slice('/__test'.length), url, body);

    const api = apiOf(path);
    if (!api) return sendJson(res, 404, { message: 'no Route matched with those values' });
    const failure = await gate.admit(req, path);
    if (failure === 0) return res.destroy();
    if (failure !== null) return sendFailure(req, res, api.name, failure, 'Injected failure');
    // Mail links are opened in a browser, which sends no key.
    if (!(api.name === 'auth' && api.rest === '/verify') && req.headers.apikey !== keys.anonKey && url.searchParams.get('apikey') !== keys.anonKey) {
      return sendJson(res, 401, req.headers.apikey
        ? { message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.' }
        : { message: 'No API key found in request', hint: 'No `apikey` request header or url param was found.' });
    }
    if (api.name === 'auth') return auth.handle(req, res, api.rest, url, body);
    if (api.name === 'rest') return rest.handle(req, res, api.rest.slice(1), url, buffer);
    return functions.handle(req, res, api.rest.slice(1), buffer);
  }

  server.on('request', (req, res) => {
    route(req, res).catch((e) => {
      const path = new URL(req.url, baseUrl).pathname;
      process.stderr.write(`account service: ${req.method} ${path}: ${e.stack ?? e}\n`);
      sendFailure(req, res, apiOf(path)?.name, 500, 'Unexpected failure, please check server logs for more information');
    });
  });

  async function close() {
    gate.resume();
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
    await db.close();
  }

  return { baseUrl, anonKey: keys.anonKey, close };
}

function apiOf(path) {
  const match = /^\/(auth|rest|functions)\/v1(\/[^?]*)$/.exec(path);
  return match && { name: match[1], rest: match[2] };
}

// A failure in the shape each API's client reads.
function sendFailure(req, res, api, status, message) {
  if (api === 'auth') return sendAuthError(req, res, new AuthError(status, status >= 500 ? 'unexpected_failure' : 'request_failed', message));
  if (api === 'functions') return sendJson(res, status, { error: message });
  sendJson(res, status, { code: 'PGRST000', details: null, hint: null, message });
}
