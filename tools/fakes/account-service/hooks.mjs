// Test hooks under /__test/ (only with --test-hooks, and never for a browser
// page: requests carrying an Origin header are refused):
//   POST /__test/confirm    {"email"}                      confirm an address
//   GET  /__test/mails      ?to=&kind=                     mails sent so far
//   POST /__test/pause                                     hold every API request…
//   POST /__test/resume                                    …until resumed
//   GET  /__test/held       ?path=                         requests held now (whose path starts so)
//   POST /__test/fail-next  {"count","status","path","method"}  fail the next calls
//   POST /__test/reset                                     forget all accounts, rows and mails
// The gate applies pause and failures to every API request (not to preflights).

import { sendJson } from './http.mjs';

export function createGate() {
  let paused = null;
  let rules = [];

  function pause() {
    if (!paused) {
      let release;
      const promise = new Promise((resolve) => {
        release = resolve;
      });
      paused = { promise, release, held: [] };
    }
  }

  /** How many requests the pause holds now, of those whose path starts with `prefix`. */
  const held = (prefix = '/') => (paused?.held ?? []).filter((p) => p.startsWith(prefix)).length;

  function resume() {
    const released = paused?.held.length ?? 0;
    paused?.release();
    paused = null;
    return released;
  }

  // A rule fails `count` matching requests with `status` (0 drops the connection).
  function failNext({ count = 1, status = 503, path = '/', method = null }) {
    rules.push({ remaining: count, status, path, method: method?.toUpperCase() ?? null });
  }

  // → the failure status for this request, or null to let it through.
  async function admit(req, pathname) {
    while (paused) {
      paused.held.push(pathname);
      await paused.promise;
    }
    const rule = rules.find((r) => pathname.startsWith(r.path) && (!r.method || r.method === req.method));
    if (!rule) return null;
    rule.remaining -= 1;
    if (rule.remaining <= 0) rules = rules.filter((r) => r !== rule);
    return rule.status;
  }

  function reset() {
    rules = [];
    resume();
  }

  return { pause, resume, held, failNext, admit, reset };
}

export function createHooks({ db, gate, outbox, auth }) {
  const routes = {
    'POST /confirm': async (body) => {
      const user = await auth.confirmAddress(body.email);
      return user ? [200, { confirmed: true, id: user.id }] : [404, { error: 'No account has that email address' }];
    },
    'GET /mails': async (body, url) => [200, outbox.list({ to: url.searchParams.get('to'), kind: url.searchParams.get('kind') })],
    'POST /pause': async () => {
      gate.pause();
      return [200, { paused: true }];
    },
    'POST /resume': async () => [200, { paused: false, released: gate.resume() }],
    'GET /held': async (body, url) => [200, { held: gate.held(url.searchParams.get('path') ?? '/') }],
    'POST /fail-next': async (body) => {
      const rule = failRule(body);
      if (typeof rule === 'string') return [400, { error: rule }];
      gate.failNext(rule);
      return [200, { queued: rule }];
    },
    'POST /reset': async () => {
      await db.exec('truncate auth.users cascade');
      outbox.clear();
      gate.reset();
      return [200, { reset: true }];
    },
  };

  async function handle(req, res, path, url, body) {
    if (req.headers.origin) return sendJson(res, 403, { error: 'Test hooks are not available to web pages' });
    const route = routes[`${req.method} ${path}`];
    if (!route) return sendJson(res, 404, { error: 'Unknown test hook' });
    if (body.error) return sendJson(res, 400, { error: `Invalid JSON: ${body.error}` });
    const [status, value] = await route(body.value ?? {}, url);
    sendJson(res, status, value);
  }

  return { handle };
}

// → the rule, or an error text.
function failRule({ count = 1, status = 503, path = '/', method = null }) {
  if (!Number.isInteger(count) || count < 1) return 'count must be a whole number of at least 1';
  if (!Number.isInteger(status) || (status !== 0 && (status < 400 || status > 599))) return 'status must be 0 (drop the connection) or 400-599';
  if (typeof path !== 'string' || !path.startsWith('/')) return 'path must start with /';
  if (method !== null && typeof method !== 'string') return 'method must be a text';
  return { count, status, path, method };
}
