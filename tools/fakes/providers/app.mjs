// One fake provider: routes, CORS, scripted failures and the request log.

import { createServer } from 'node:http';
import { bearerKey, scenarioOf, activeScenario } from './scenario.mjs';
import { TINY_PNG_BASE64, completion, errorBody, refusal, streamItems, wireStyle } from './chat.mjs';
import { endpointStatsAnswer, endpointsAnswer, openRouterModelList, routewayModelList, veniceModelList } from './data.mjs';
import { parseMultipart } from './multipart.mjs';
import { describeWav } from './wav.mjs';
import { createHolds, shapeStream } from './stream-shapes.mjs';
import { applyReplyRules, holdBeforeText } from './reply-rules.mjs';
import { imageAnswer } from './images.mjs';

export const PROVIDERS = ['venice', 'openrouter', 'routeway'];
const API_BASE = { venice: '/api/v1', openrouter: '/api/v1', routeway: '/v1' };
/** Bytes no decoder takes for audio, sent as audio/mpeg when `__config` `speech` is "garbled". */
const GARBLED_AUDIO = Buffer.from('This is not audio. '.repeat(40), 'latin1');
const FAKE_MP3 = Buffer.concat([Buffer.from('ID3\x04\x00\x00\x00\x00\x00\x00', 'latin1'), Buffer.alloc(256, 0x55)]);

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on('data', (c) => parts.push(c));
    req.on('end', () => resolve(Buffer.concat(parts)));
    req.on('error', reject);
  });
}

// As the real services answer a page: any origin, and no response header
// exposed, so a browser page reads neither Retry-After nor the balance headers.
function corsHeaders() {
  return { 'access-control-allow-origin': '*' };
}

/** How the real services name a key in an error: the whole key, as the caller sent it. */
const keyNamed = (req) => (bearerKey(req.headers) ? ` (key ${bearerKey(req.headers)})` : '');

export function createFakeProvider(provider, { delayMs = 2 } = {}) {
  if (!PROVIDERS.includes(provider)) throw new Error(`unknown provider "${provider}" (venice, openrouter or routeway)`);
  const log = [];
  const counters = new Map();
  const hanging = new Set();
  const holds = createHolds();
  const DEFAULT_CONFIG = { transcript: 'hello from the fake microphone', decisions: undefined, decisionsDelayMs: 0, replies: [], failNext: [], usage: undefined };
  let config = { ...DEFAULT_CONFIG };
  let seq = 0;
  const base = API_BASE[provider];

  const send = (req, res, status, body, headers = {}) => {
    const isText = typeof body === 'string' || Buffer.isBuffer(body);
    res.writeHead(status, { ...corsHeaders(), 'content-type': isText ? 'text/plain; charset=utf-8' : 'application/json', ...headers });
    res.end(isText ? body : JSON.stringify(body));
  };
  const fail = (req, res, status, message, headers) => send(req, res, status, errorBody(provider, status, message), headers);

  /** The generic failures any keyed endpoint can be asked for; true when one was sent. */
  const scriptedFailure = (req, res, scenario, { keyed }) => {
    const n = scenario.names;
    if (n.has('drop-before')) {
      req.socket.destroy();
      return true;
    }
    if (keyed && (!bearerKey(req.headers) || n.has('401'))) {
      // Some hosts quote the rejected key back in the error text.
      const echoed = n.has('echo-key') ? `Invalid API key: ${bearerKey(req.headers)}` : undefined;
      fail(req, res, 401, echoed ?? (provider === 'venice' ? 'Authentication failed' : 'No auth credentials found'));
      return true;
    }
    if (n.has('403')) return fail(req, res, 403, `Forbidden: this key cannot read that${keyNamed(req)}`), true;
    if (n.has('429')) {
      const date = scenario.params['retry-date'];
      const retryAfter = date !== undefined ? new Date(Date.now() + Number(date) * 1000).toUTCString() : scenario.params['retry-after'] ?? '1';
      fail(req, res, 429, `Rate limit exceeded: free-models-per-min.${keyNamed(req)}`, retryAfter === 'none' ? {} : { 'retry-after': retryAfter });
      return true;
    }
    if (n.has('500')) {
      send(req, res, 500, '<html><body><h1>500 Internal Server Error</h1></body></html>', { 'content-type': 'text/html' });
      return true;
    }
    return false;
  };

  const writeStream = async (req, res, items, scenario) => {
    const style = wireStyle(provider, scenario);
    let eventId = 0;
    const split = Number(scenario.params.split);
    const delay = Number(scenario.params.delay ?? delayMs);
    res.writeHead(200, { ...corsHeaders(), 'content-type': 'text/event-stream', 'cache-control': 'no-cache', connection: 'keep-alive' });
    const pause = () => new Promise((r) => (delay > 0 ? setTimeout(r, delay) : setImmediate(r)));
    let closed = false;
    res.on('close', () => (closed = true));
    const startedAt = Date.now();
    const write = async (text) => {
      if (!Number.isFinite(split) || split <= 0) {
        res.write(text);
        await pause();
        return;
      }
      const bytes = Buffer.from(text);
      for (let i = 0; i < bytes.length && !closed; i += split) {
        res.write(bytes.subarray(i, i + split));
        await pause();
      }
    };
    for (const item of items) {
      if (closed) return;
      if (item.silence) {
        hanging.add(res);
        res.on('close', () => hanging.delete(res));
        return;
      }
      if (item.drop) {
        res.socket?.destroy();
        return;
      }
      if (item.hold) {
        await holds.wait();
        continue;
      }
      if (item.at !== undefined) {
        const wait = startedAt + item.at - Date.now();
        if (wait > 0) await new Promise((r) => setTimeout(r, wait));
        continue;
      }
      let lines;
      if (item.comment !== undefined) lines = [`: ${item.comment}`];
      else if (item.done) lines = ['data: [DONE]'];
      else lines = [...(style.eventLines ? [`id: ${++eventId}`, 'event: message'] : []), `data: ${JSON.stringify(item.data)}`];
      await write([...lines, '', ''].join(style.crlf ? '\r\n' : '\n'));
    }
    res.end();
  };

  const chat = async (req, res, body, requested) => {
    const ruled = applyReplyRules(config.rules, body, requested);
    const scenario = ruled.scenario;
    const n = scenario.names;
    if (scriptedFailure(req, res, scenario, { keyed: true })) return;
    if (n.has('404')) return fail(req, res, 404, `No endpoints found matching your data policy (Only: ${body.provider?.only?.[0] ?? body.provider?.order?.[0] ?? 'any'}).${keyNamed(req)}`);
    const refused = refusal(provider, body, scenario);
    if (refused) return fail(req, res, 400, `${refused}${keyNamed(req)}`);
    const id = ++seq;
    if (body.stream === true) {
      // The scripted queue answers streamed requests in turn, ahead of the scenario's own text.
      const next = ruled.script ?? config.replies.shift();
      const script = typeof next === 'string' ? { text: next } : next;
      return writeStream(req, res, holdBeforeText(shapeStream(streamItems(provider, body, scenario, id, script), scenario, provider), script), scenario);
    }
    return send(req, res, 200, completion(provider, body, scenario, id));
  };

  const transcribe = (req, res, file, model, scenario) => {
    if (scriptedFailure(req, res, scenario, { keyed: true })) return;
    const wav = describeWav(file.data);
    send(req, res, 200, { text: `  ${config.transcript}  `, ...(provider === 'venice' ? { cost: { usd: 0.0006 } } : {}), duration: wav.valid ? wav.samples / wav.sampleRate : undefined, model });
  };

  const embeddings = (req, res, body, scenario) => {
    if (scriptedFailure(req, res, scenario, { keyed: true })) return;
    const input = Array.isArray(body.input) ? body.input : [body.input];
    const vector = (text) => Array.from({ length: 8 }, (_, i) => ((String(text).charCodeAt(i % Math.max(1, String(text).length)) || 0) % 17) / 17 + i / 100);
    const data = input.map((t, index) => ({ object: 'embedding', index, embedding: vector(t) }));
    if (scenario.names.has('bad-index')) data.push({ object: 'embedding', index: input.length + 3, embedding: vector('stray') }, { object: 'embedding', index: -1, embedding: vector('neg') });
    send(req, res, 200, { object: 'list', model: body.model, data: data.reverse(), usage: { prompt_tokens: input.length, total_tokens: input.length } });
  };

  const handle = async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const path = url.pathname;
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        ...corsHeaders(),
        'access-control-allow-methods': 'GET, POST, OPTIONS',
        'access-control-allow-headers': req.headers['access-control-request-headers'] ?? 'authorization, content-type',
        'access-control-max-age': '600',
        ...(req.headers['access-control-request-private-network'] ? { 'access-control-allow-private-network': 'true' } : {}),
      });
      return res.end();
    }
    if (path === '/__log') return send(req, res, 200, log.filter((e) => !url.searchParams.get('path') || e.path === url.searchParams.get('path')));
    if (path === '/__held') return send(req, res, 200, { held: holds.held() });
    if (path === '/__release' && req.method === 'POST') return send(req, res, 200, { released: holds.release() });
    if (path === '/__reset' && req.method === 'POST') {
      log.length = 0;
      counters.clear();
      config = { ...DEFAULT_CONFIG };
      return send(req, res, 200, { ok: true });
    }
    const raw = await readBody(req);
    if (path === '/__config' && req.method === 'POST') {
      config = { ...config, ...JSON.parse(raw.toString('utf8') || '{}') };
      config.replies = [...(config.replies ?? [])];
      return send(req, res, 200, config);
    }

    const contentType = req.headers['content-type'] ?? '';
    let body;
    let bodyText;
    if (contentType.startsWith('multipart/form-data')) {
      try {
        const parts = parseMultipart(raw, contentType);
        body = { parts: parts.map((p) => (p.filename === undefined ? { name: p.name, value: p.data.toString('utf8') } : { name: p.name, filename: p.filename, contentType: p.contentType, size: p.data.length, wav: describeWav(p.data) })) };
        body._parts = parts;
      } catch (e) {
        body = { invalidMultipart: e.message };
      }
    } else if (raw.length) {
      bodyText = raw.toString('utf8');
      try {
        body = JSON.parse(bodyText);
      } catch {
        body = bodyText;
      }
    }
    const { _parts: parts, ...loggedBody } = body && typeof body === 'object' ? body : { _parts: undefined };
    log.push({
      seq: log.length + 1,
      at: Date.now(),
      method: req.method,
      path,
      query: Object.fromEntries(url.searchParams),
      headers: req.headers,
      body: body && typeof body === 'object' && !Array.isArray(body) ? loggedBody : body,
      ...(bodyText !== undefined ? { bodyText } : {}),
    });
    // Scripted failures of keyless routes, which carry no key or message to name a scenario.
    const failing = config.failNext.find((f) => f.path === path && f.times > 0);
    if (failing) {
      failing.times--;
      return fail(req, res, failing.status ?? 500, 'Scripted failure');
    }
    const named = activeScenario(scenarioOf(req.headers, body && typeof body === 'object' ? body : {}), counters);
    // Configured usage counts reach requests that carry no marker of their own (pings, background calls).
    const scenario = config.usage ? { ...named, params: { ...config.usage, ...named.params } } : named;
    const route = `${req.method} ${path}`;
    const keyed = (fn) => (scriptedFailure(req, res, scenario, { keyed: true }) ? undefined : fn());
    const open = (fn) => (scriptedFailure(req, res, scenario, { keyed: false }) ? undefined : fn());

    const pictured = imageAnswer(provider, route, body ?? {}, scenario); if (pictured) return keyed(() => setTimeout(() => res.destroyed || send(req, res, pictured.status, pictured.body, pictured.headers), pictured.delayMs));
    if (route === `POST ${base}/chat/completions`) return chat(req, res, body ?? {}, scenario);
    if (route === `POST ${base}/embeddings` && provider !== 'routeway') return embeddings(req, res, body ?? {}, scenario);
    if (route === 'POST /api/transcribe') {
      // Stand-in for the web deployment's forwarder: JSON with the recording in Base64.
      return transcribe(req, res, { data: Buffer.from(body?.audio ?? '', 'base64') }, body?.model, scenario);
    }
    if (route === `POST ${base}/audio/transcriptions` && provider !== 'routeway') {
      const file = parts?.find((p) => p.name === 'file');
      if (!file) return fail(req, res, 400, 'missing file field');
      return transcribe(req, res, file, parts.find((p) => p.name === 'model')?.data.toString('utf8'), scenario);
    }

    if (provider === 'venice') {
      if (route === 'GET /api/v1/models') return keyed(() => send(req, res, 200, veniceModelList()));
      if (route === 'GET /api/v1/api_keys/rate_limits') {
        return keyed(() => send(req, res, 200, { data: { apiTier: { id: 'paid' }, rateLimits: [] } },
          scenario.names.has('no-balance-headers') ? {} : { 'x-venice-balance-usd': '12.3456', 'x-venice-balance-diem': '40.5' }));
      }
      if (route === 'GET /api/v1/billing/balance') {
        if (scenario.names.has('billing-403')) return fail(req, res, 403, `Admin key required${keyNamed(req)}`);
        return keyed(() => send(req, res, 200, { balances: { usd: 7.25, diem: 3.5 } }));
      }
      if (route === 'POST /api/v1/audio/speech') return keyed(() => send(req, res, 200, config.speech === 'garbled' ? GARBLED_AUDIO : FAKE_MP3, { 'content-type': 'audio/mpeg' }));
      if (route === 'POST /api/v1/augment/search') {
        return keyed(() => send(req, res, 200, { query: body.query, results: [
          { title: 'Fake <b>result</b> one', url: 'https://search.example/one', content: 'One.', date: '2026-09-01' },
          { title: 'No address', content: 'Dropped: it has no url.' },
          { title: 'Fake result two', url: 'https://search.example/two', content: 'Two.' },
        ] }));
      }
      const balance = { 'x-venice-balance-usd': '11.5' };
      if (route === 'POST /api/v1/image/generate') return keyed(() => send(req, res, 200, scenario.names.has('no-image') ? { id: 'img', images: [] } : { id: 'img-fake', images: [TINY_PNG_BASE64] }, balance));
      if (route === 'POST /api/v1/image/edit' || route === 'POST /api/v1/image/upscale') {
        return keyed(() => scenario.names.has('json')
          ? send(req, res, 200, { images: [TINY_PNG_BASE64], cost: { usd: 0.04 } }, balance)
          : send(req, res, 200, scenario.names.has('empty-image') ? Buffer.alloc(0) : Buffer.from(TINY_PNG_BASE64, 'base64'), { ...balance, 'content-type': 'image/png' }));
      }
    }

    if (provider === 'openrouter') {
      if (route === 'GET /api/v1/models') return open(() => send(req, res, 200, openRouterModelList()));
      const endpoints = /^\/api\/v1\/models\/(.+)\/endpoints$/.exec(path);
      if (req.method === 'GET' && endpoints) return open(() => send(req, res, 200, endpointsAnswer(decodeURIComponent(endpoints[1]))));
      if (route === 'GET /api/frontend/stats/endpoint') return open(() => send(req, res, 200, endpointStatsAnswer(url.searchParams.get('permaslug') ?? '')));
      if (route === 'GET /api/v1/key') {
        return keyed(() => send(req, res, 200, { data: scenario.names.has('no-limit')
          ? { label: 'sk-or-v1-…fake', limit: null, limit_remaining: null, usage: 3.5, expires_at: '2027-06-30T00:00:00Z', is_free_tier: false }
          : { label: 'sk-or-v1-…fake', limit: 10, limit_remaining: 7.5, usage: 2.5, expires_at: '2027-01-31T00:00:00Z', is_free_tier: false } }));
      }
      if (route === 'GET /api/v1/credits') return keyed(() => send(req, res, 200, { data: { total_credits: 20, total_usage: 5.5 } }));
      if (route === 'POST /api/alpha/decisions') {
        return keyed(async () => {
          if (config.decisionsDelayMs > 0) await new Promise((r) => setTimeout(r, config.decisionsDelayMs));
          if (res.destroyed) return;
          const answers = {};
          for (const [key, q] of Object.entries(body?.questions ?? {})) {
            answers[key] = config.decisions?.[key] ?? (q?.type === 'choice' ? { type: 'choice', choice: Object.keys(q.criteria ?? {})[0] ?? 'p0', confidence: 0.9 } : { type: 'noul', noul: 0.5 });
          }
          send(req, res, 200, { id: `dec-${++seq}`, model: body?.model, answers, usage: { cost: 0.00001 } });
        });
      }
    }

    if (provider === 'routeway') {
      if (route === 'GET /v1/models') return open(() => send(req, res, 200, routewayModelList()));
      if (route === 'GET /v1/account/balance') return keyed(() => send(req, res, 200, { balance: 4.2, currency: 'USD' }));
    }

    return fail(req, res, 404, `No route for ${req.method} ${path} on the fake ${provider}`);
  };

  const server = createServer((req, res) => {
    handle(req, res).catch((e) => {
      if (!res.headersSent) send(req, res, 500, { error: { message: `fake failed: ${e.message}` } });
      else res.destroy();
    });
  });
  // Idle connections stay open until the client lets go: a server-side idle
  // timeout races a loaded test process reusing the socket at that moment,
  // and the request dies with "other side closed".
  server.keepAliveTimeout = 0;
  const closeAll = server.close.bind(server);
  server.close = (cb) => {
    for (const res of hanging) res.destroy();
    server.closeAllConnections?.();
    return closeAll(cb);
  };
  return server;
}
