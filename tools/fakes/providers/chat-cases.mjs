// The chat cases the end-to-end tests run against the fake OpenRouter, the same
// in a browser page and in the shell's main window: each case drives the real
// model call of the page (window.__lqProbe, built from web/testing/probe.ts)
// with a key that a saved key holds, so the charge is booked there, stores its
// wire record in the page's browser database, and reads back the reply, the
// error, the charge and the stored trace. `evaluate(expression)` runs an expression in the page and
// resolves with its value, whichever harness owns the page.

import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';

const CHAT_PATH = '/api/v1/chat/completions';
const MODEL = 'z-ai/glm-5.2';
const LIST_PRICE = { in: 0.6, out: 2.2 }; // GLM 5.2 in the fake's OpenRouter list, dollars per million tokens
const LOOKUP = { type: 'function', function: { name: 'lookup', parameters: { type: 'object', properties: {} } } };
const REPLY = 'Hello from the fake OpenRouter. This reply arrives in several chunks.';

/** Runs in the page: starts one case and leaves its outcome as the promise window.__lqCase. */
async function startChatCase(setup) {
  const { storage, modelCalls, providerHosts } = window.__lqProbe;
  const realWait = (ms) => new Promise((r) => setTimeout(r, ms));
  providerHosts.setProviderHosts(setup.hosts);
  const card = { id: setup.cardId, provider: 'openrouterApiKey', name: 'End to end', key: setup.key, createdAt: 1 };
  const settings = { ...(await storage.loadSettings()), ...setup.settings, openrouterApiKey: setup.key, savedProviderKeys: [card] };
  await storage.saveSettings(settings);
  const events = [];
  const onUsage = (e) => events.push(e.type);
  window.addEventListener('lumaro-key-usage', onUsage);
  window.addEventListener('lumaro-key-usage-error', onUsage);
  const appendWireCall = modelCalls.createAppendWireCall((type, detail) => events.push(`${type}: ${detail}`));
  const seen = { deltas: '', toolCalls: [], stats: null };
  let saved = Promise.resolve();
  window.__lqCase = (async () => {
    const outcome = {};
    try {
      outcome.reply = await modelCalls.streamChatCompletion(settings, {
        model: setup.model,
        apiKey: '',
        messages: [{ role: 'user', content: setup.text }],
        ...setup.request,
        onDelta: (piece) => (seen.deltas += piece),
        onStats: (stats) => (seen.stats = stats),
        onToolCalls: (calls) => (seen.toolCalls = calls),
        onWire: (trace) => (saved = appendWireCall(setup.cardId, 'reply', trace)),
      });
    } catch (e) {
      outcome.error = e instanceof Error ? e.message : String(e);
    }
    await saved;
    // The charge is booked in the background once the call is over.
    for (let i = 0; setup.charged && events.length === 0 && i < 300; i++) await realWait(50);
    window.removeEventListener('lumaro-key-usage', onUsage);
    window.removeEventListener('lumaro-key-usage-error', onUsage);
    const keys = await storage.loadProviderKeys(settings);
    const charges = keys.savedProviderKeys?.find((k) => k.id === setup.cardId)?.usageCharges ?? {};
    return { ...outcome, ...seen, events, charges: Object.values(charges).map((c) => c.usd), record: await storage.loadWireTrace(setup.cardId) };
  })();
  return 'started';
}

/**
 * Runs in the page: a hand-driven clock for timers of a second or more, so a
 * back-off that waits 20 s can be stepped through; shorter timers (the fake's
 * I/O, the page's own work) stay real. Uninstalling re-arms what is left as
 * real timers.
 */
function installPageClock() {
  const realSet = window.setTimeout.bind(window);
  const realClear = window.clearTimeout.bind(window);
  const pending = new Map();
  let now = 0;
  let nextId = 1e9;
  window.setTimeout = (fn, ms, ...args) => {
    const wait = Number(ms) || 0;
    if (wait < 1000 || typeof fn !== 'function') return realSet(fn, ms, ...args);
    const id = nextId++;
    pending.set(id, { at: now + wait, fn, args });
    return id;
  };
  window.clearTimeout = (id) => (pending.has(id) ? void pending.delete(id) : realClear(id));
  window.__lqClock = {
    /** Remaining milliseconds of every held timer. */
    waits: () => [...pending.values()].map((t) => t.at - now),
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        let due;
        for (const entry of pending) if (entry[1].at <= end && (!due || entry[1].at < due[1].at)) due = entry;
        if (!due) break;
        pending.delete(due[0]);
        now = due[1].at;
        due[1].fn(...due[1].args);
        await new Promise((r) => realSet(r, 0));
      }
      now = end;
    },
    uninstall() {
      window.setTimeout = realSet;
      window.clearTimeout = realClear;
      for (const t of pending.values()) realSet(t.fn, t.at - now, ...t.args);
      pending.clear();
      delete window.__lqClock;
    },
  };
}

const chatRequests = async (fake) => (await fake.log(CHAT_PATH)).filter((r) => r.method === 'POST');

async function until(check, what, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await delay(25);
  }
}

const traceOf = (result) => result.record?.calls?.[0]?.trace;

/** The list-price estimate a charge must equal (no cached tokens in these streams). */
const listPriceUsd = (promptTokens, completionTokens) => (promptTokens * LIST_PRICE.in + completionTokens * LIST_PRICE.out) / 1e6;

function assertRedacted(result, key) {
  const trace = traceOf(result);
  assert.ok(trace, `a wire record was stored (${JSON.stringify(result.events)})`);
  for (const attempt of trace.attempts) {
    assert.equal(attempt.requestHeaders.Authorization, '<redacted>');
    assert.equal(attempt.requestHeaders['X-Title'], 'Lumaro Quarn');
  }
  assert.ok(!JSON.stringify(result.record).includes(key), 'the key is nowhere in the stored record');
  assert.ok(!JSON.stringify(result.error ?? '').includes(key), 'the key is not in the error text');
}

/** Every request the fake received carried the key as its bearer token. */
function assertSentWithKey(requests, key) {
  for (const r of requests) assert.equal(r.headers.authorization, `Bearer ${key}`);
}

/**
 * The back-off waits of a 429 asking for 120 s. A browser page cannot read
 * Retry-After (the services expose no response header cross-origin), so there
 * the client falls back to 1 s, 2 s, 4 s; the shell's facility reads it and
 * waits the capped 20 s.
 */
const backOffWaits = (env) => (env.readsRetryAfter ? [20000, 20000, 20000] : [1000, 2000, 4000]);

// Host pin of these cases: a soft custom pin on StreamLake.
const PINNED = { orProviderSort: 'custom', orProviderPins: { [MODEL]: 'StreamLake' }, orProviderPinsSoft: { [MODEL]: true } };

export const CHAT_CASES = [
  {
    name: 'a rich stream gives the reply, one joined tool call, the stats, the charge on the saved key and a redacted trace',
    text: 'Weather in Oslo? [fake:rich]',
    request: { tools: [LOOKUP], thinkingLevel: 'high' },
    charged: true,
    check(result, requests, key) {
      assert.equal(result.error, undefined);
      assert.equal(result.reply, REPLY);
      assert.equal(result.deltas, REPLY, 'the reasoning stays out of the reply when it is not revealed');
      assert.equal(result.toolCalls.length, 1);
      assert.match(result.toolCalls[0].id, /^call_fake\d+$/);
      assert.deepEqual({ ...result.toolCalls[0], id: '' }, { id: '', name: 'lookup', arguments: '{"query":"weather in Oslo"}' });
      const s = result.stats;
      assert.deepEqual(
        [s.providerRoute, s.responseModel, s.finishReason, s.nativeFinishReason, s.reasoningKinds, s.keepalives, s.toolCallCount, s.truncated],
        ['StreamLake', MODEL, 'tool_calls', 'tool_use', ['reasoning.text (unknown)'], 1, 1, false],
      );
      assert.match(s.generationId, /^gen-/);
      assert.ok(s.reasoningTokens > 0 && s.promptTokens > 0 && s.completionTokens > 0, JSON.stringify(s));
      assert.equal(typeof s.costUsd, 'number');
      // One charge on the saved key: the list-price estimate of the reported tokens, not the reported cost.
      assert.deepEqual(result.events, ['lumaro-key-usage']);
      assert.equal(result.charges.length, 1);
      assert.ok(Math.abs(result.charges[0] - listPriceUsd(s.promptTokens, s.completionTokens)) < 1e-12, `${result.charges[0]}`);
      assert.equal(requests.length, 1);
      assertSentWithKey(requests, key);
      assert.deepEqual(requests[0].body, {
        model: MODEL, messages: [{ role: 'user', content: 'Weather in Oslo? [fake:rich]' }], temperature: 0.85, stream: true,
        usage: { include: true }, tools: [LOOKUP], tool_choice: 'auto', reasoning: { effort: 'high' },
        provider: { order: ['StreamLake'], allow_fallbacks: true, data_collection: 'deny' },
      });
      const trace = traceOf(result);
      assert.deepEqual([trace.transport, trace.model, trace.ended, trace.attempts.length, trace.attempts[0].status], ['openrouter', MODEL, 'done', 1, 200]);
      assert.ok(trace.attempts[0].lines.some((l) => l.line.includes('"tool_calls"')));
      assertRedacted(result, key);
    },
  },
  {
    name: '429, 429, 200 succeeds after the back-off with three attempts in the trace',
    text: 'hi [fake:429 times=2 retry-after=1]',
    charged: true,
    check(result, requests, key) {
      assert.equal(result.error, undefined);
      assert.equal(result.reply, REPLY);
      assert.equal(requests.length, 3);
      assertSentWithKey(requests, key);
      // Each resend waited the second that Retry-After asked for.
      for (const i of [1, 2]) assert.ok(requests[i].at - requests[i - 1].at >= 1000, `resend ${i} came ${requests[i].at - requests[i - 1].at} ms later`);
      const trace = traceOf(result);
      assert.deepEqual(trace.attempts.map((a) => a.status), [429, 429, 200]);
      assert.match(trace.attempts[0].errorBody, /Rate limit exceeded/);
      assert.equal(trace.ended, 'done');
      assert.equal(result.charges.length, 1);
      assertRedacted(result, key);
    },
  },
  {
    name: 'four 429s asking for 120 s: three capped waits where Retry-After is readable, else 1 s, 2 s, 4 s; then the rate-limit text',
    text: 'hi [fake:429 retry-after=120]',
    clocked: true,
    charged: false,
    /** Steps the page clock through the three waits, checking no resend comes a millisecond early. */
    async drive(evaluate, fake, env) {
      for (const [i, wait] of backOffWaits(env).entries()) {
        const n = i + 1;
        await until(async () => (await chatRequests(fake)).length === n, `request ${n}`);
        await until(async () => (await evaluate('window.__lqClock.waits()')).includes(wait), `back-off wait ${n}`);
        await evaluate(`window.__lqClock.advance(${wait - 1})`);
        await delay(200);
        assert.equal((await chatRequests(fake)).length, n, `no resend before the wait ${n} is over`);
        await evaluate('window.__lqClock.advance(1)');
      }
    },
    check(result, requests, key, env) {
      assert.equal(result.error, env.readsRetryAfter
        ? 'OpenRouter is rate limiting this key (429). Already retried 3 times over about 7s and it is still refusing. It asks for 120s — wait that long before sending again.'
        : 'OpenRouter is rate limiting this key (429). Already retried 3 times over about 7s and it is still refusing. Give it a minute, or switch to another model while it clears.');
      assert.equal(requests.length, 4);
      assertSentWithKey(requests, key);
      const trace = traceOf(result);
      assert.deepEqual(trace.attempts.map((a) => a.status), [429, 429, 429, 429]);
      assert.match(trace.ended, /^error: OpenRouter is rate limiting this key \(429\)/);
      assert.deepEqual(result.charges, [], 'a call that failed before any text is not charged');
      assertRedacted(result, key);
    },
  },
  {
    name: 'a refused reasoning.enabled:false is resent with effort "low" in place of it',
    text: 'hi [fake:refuse-reasoning-off]',
    request: { thinkingLevel: 'off' },
    charged: true,
    check(result, requests, key) {
      assert.equal(result.error, undefined);
      assert.equal(result.reply, REPLY);
      assert.equal(result.stats.reasoningParamRejected, true);
      assert.equal(requests.length, 2);
      assertSentWithKey(requests, key);
      const [refused, resent] = requests.map((r) => r.body);
      assert.deepEqual(refused.reasoning, { enabled: false });
      assert.deepEqual(resent, { ...refused, reasoning: { effort: 'low' } });
      const trace = traceOf(result);
      assert.deepEqual(trace.attempts.map((a) => a.status), [400, 200]);
      assert.match(trace.attempts[0].errorBody, /Reasoning is mandatory for this endpoint/);
      assertRedacted(result, key);
    },
  },
  {
    name: 'keep-alives only give the empty-reply text after exactly two requests',
    text: 'hi [fake:keepalive]',
    charged: false,
    check(result, requests, key) {
      assert.equal(result.error,
        'OpenRouter sent an empty reply twice in a row. No usable text or tool call was received. The cause is unknown; you can try sending again.');
      assert.equal(requests.length, 2);
      assertSentWithKey(requests, key);
      assert.equal(result.stats.keepalives, 4);
      const trace = traceOf(result);
      assert.equal(trace.attempts.length, 2);
      for (const a of trace.attempts) assert.deepEqual(a.lines.map((l) => l.line).filter(Boolean), [...Array(4).fill(': OPENROUTER PROCESSING'), 'data: [DONE]']);
      assert.match(trace.ended, /^error: OpenRouter sent an empty reply twice in a row/);
      assert.deepEqual(result.charges, []);
      assertRedacted(result, key);
    },
  },
  {
    name: 'an in-band error chunk fails with the provider text; the half reply streamed before it is charged',
    text: 'hi [fake:in-band-error]',
    charged: true,
    check(result, requests, key) {
      assert.equal(result.error, 'OpenRouter reported a stream error: Upstream provider returned error');
      assert.equal(result.deltas, 'Hello from the fake OpenRouter. This ');
      assert.equal(requests.length, 1);
      assertSentWithKey(requests, key);
      assert.match(traceOf(result).ended, /^error: OpenRouter reported a stream error: Upstream provider returned error/);
      // No usage came: the charge is the character estimate of the request and of the streamed half.
      const prompt = Math.ceil(JSON.stringify([{ role: 'user', content: 'hi [fake:in-band-error]' }]).length / 4);
      const completion = Math.ceil(result.deltas.length / 4);
      assert.equal(result.charges.length, 1);
      assert.ok(Math.abs(result.charges[0] - listPriceUsd(prompt, completion)) < 1e-12, `${result.charges[0]}`);
      assertRedacted(result, key);
    },
  },
];

/**
 * Runs one case in a page whose probe is injected; `hosts` are the fakes'
 * origins, `fakes.openrouter` the fake that answers, `env.readsRetryAfter`
 * whether the page's transport can read that header. Resolves with the page's
 * result and the chat requests the fake received; `c.check` takes them with the key and `env`.
 */
export async function runChatCase(evaluate, fakes, hosts, c, index, env) {
  const key = `sk-or-v1-e2e-${index}-d41d8cd98f00b204`;
  await fakes.openrouter.reset();
  const setup = { hosts, key, cardId: `e2e-card-${index}`, model: MODEL, text: c.text, request: c.request ?? {}, settings: PINNED, charged: c.charged };
  if (c.clocked) await evaluate(`(${installPageClock})()`);
  try {
    assert.equal(await evaluate(`(${startChatCase})(${JSON.stringify(setup)})`), 'started');
    if (c.drive) await c.drive(evaluate, fakes.openrouter, env);
    const result = await evaluate('window.__lqCase');
    return { result, requests: await chatRequests(fakes.openrouter), key };
  } finally {
    if (c.clocked) await evaluate('window.__lqClock && window.__lqClock.uninstall()');
  }
}

