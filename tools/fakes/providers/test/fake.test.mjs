import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startFake, chatBody, post, sseEvents } from '../test-helpers.mjs';

const contentOf = (events) => events.map((e) => e.choices?.[0]?.delta?.content ?? '').join('');

describe('command line', () => {
  test('an unknown provider exits with a message', () => {
    const r = spawnSync(process.execPath, [fileURLToPath(new URL('../server.mjs', import.meta.url)), '--provider', 'acme'], { encoding: 'utf8' });
    assert.equal(r.status, 2);
    assert.match(r.stderr, /unknown provider "acme"/);
  });
});

describe('openrouter fake', () => {
  let fake;
  before(async () => (fake = await startFake('openrouter')));
  after(() => fake.stop());

  test('prints its loopback base URL first and streams a default reply in several chunks', async () => {
    assert.match(fake.firstLine, /^listening http:\/\/127\.0\.0\.1:\d+$/);
    const res = await post(`${fake.base}/api/v1/chat/completions`, chatBody('hello'));
    assert.equal(res.headers.get('content-type'), 'text/event-stream');
    const { data, comments, done } = sseEvents(await res.text());
    assert.ok(data.length >= 4);
    assert.equal(contentOf(data), 'Hello from the fake OpenRouter. This reply arrives in several chunks.');
    assert.deepEqual(comments, [': OPENROUTER PROCESSING']);
    assert.ok(done);
    assert.equal(typeof data.at(-1).usage.cost, 'number');
  });

  test('logs each request with its exact body text; reset clears the log and the counters', async () => {
    await fake.reset();
    const text = JSON.stringify(chatBody('exact ✓', { temperature: 0.85 }));
    await (await post(`${fake.base}/api/v1/chat/completions`, text)).text();
    const [entry] = await fake.log('/api/v1/chat/completions');
    assert.equal(entry.bodyText, text);
    assert.equal(entry.headers.authorization, 'Bearer test-key');
    await fake.reset();
    assert.deepEqual(await fake.log(), []);
  });

  test('scenarios by marker, key and model; times=N limits a scenario to its first N requests', async () => {
    await fake.reset();
    const url = `${fake.base}/api/v1/chat/completions`;
    assert.equal((await post(url, chatBody('x'), 'fake-401')).status, 401);
    assert.equal((await post(url, { ...chatBody('x'), model: 'fake/500' })).status, 500);
    const statuses = [];
    for (let i = 0; i < 3; i++) statuses.push((await post(url, chatBody('go [fake:429 times=2 retry-after=3]'))).status);
    assert.deepEqual(statuses, [429, 429, 200]);
  });

  test('reported usage counts: prompt=N and cached=N by marker, else the configured ones; cached never above the prompt', async () => {
    await fake.reset();
    const url = `${fake.base}/api/v1/chat/completions`;
    const usage = async (text) => sseEvents(await (await post(url, chatBody(text))).text()).data.at(-1).usage;
    assert.deepEqual((await usage('go [fake:x prompt=5000 cached=1200]')).prompt_tokens_details, { cached_tokens: 1200 });
    assert.equal((await usage('go [fake:x prompt=5000 cached=1200]')).prompt_tokens, 5000);
    assert.equal((await usage('go')).prompt_tokens_details.cached_tokens, 0);
    await fake.configure({ usage: { prompt: 3000, cached: 9000 } });
    const configured = await usage('plain');
    assert.equal(configured.prompt_tokens, 3000);
    assert.equal(configured.prompt_tokens_details.cached_tokens, 3000);
    assert.equal((await usage('go [fake:x cached=10]')).prompt_tokens_details.cached_tokens, 10);
    await fake.reset();
  });

  test('429 carries Retry-After in seconds or as a date; 500 has a non-JSON body', async () => {
    const url = `${fake.base}/api/v1/chat/completions`;
    const secs = await post(url, chatBody('[fake:429 retry-after=120]'));
    assert.equal(secs.headers.get('retry-after'), '120');
    assert.deepEqual(await secs.json(), { error: { message: 'Rate limit exceeded: free-models-per-min. (key test-key)', code: 429 } });
    const dated = await post(url, chatBody('[fake:429 retry-date=60]'));
    const ms = Date.parse(dated.headers.get('retry-after')) - Date.now();
    assert.ok(ms > 50_000 && ms <= 60_000, `date ${dated.headers.get('retry-after')}`);
    const broken = await post(url, chatBody('[fake:500]'));
    assert.equal(broken.headers.get('content-type'), 'text/html');
    const page = await broken.text();
    assert.throws(() => JSON.parse(page));
  });

  test('400 refusals by rule only when the request carries what the rule refuses', async () => {
    const url = `${fake.base}/api/v1/chat/completions`;
    const off = chatBody('[fake:refuse-reasoning-off]', { reasoning: { enabled: false } });
    assert.equal((await post(url, off)).status, 400);
    const low = chatBody('[fake:refuse-reasoning-off]', { reasoning: { effort: 'low' } });
    assert.equal((await post(url, low)).status, 200);
    const tools = chatBody('[fake:refuse-tools]', { tools: [{ type: 'function', function: { name: 'f', parameters: {} } }] });
    assert.equal((await post(url, tools)).status, 400);
  });

  test('rich stream: reasoning, a tool call over three chunks, usage; split=N cuts bytes anywhere', async () => {
    const url = `${fake.base}/api/v1/chat/completions`;
    const whole = await (await post(url, chatBody('[fake:rich,unicode]'))).text();
    const res = await post(url, chatBody('[fake:rich,unicode split=5 delay=0]'));
    const reader = res.body.getReader();
    const sizes = [];
    let text = '';
    const decoder = new TextDecoder();
    for (let r = await reader.read(); !r.done; r = await reader.read()) {
      sizes.push(r.value.length);
      text += decoder.decode(r.value, { stream: true });
    }
    // Same events whatever the cuts; only ids, times and the token counts of the longer prompt differ.
    const norm = (t) => t.replace(/gen-\d+-fake\d+/g, 'gen').replace(/call_fake\d+/g, 'call').replace(/"created":\d+/g, '').replace(/"usage":.*/g, '');
    assert.equal(norm(text), norm(whole));
    assert.ok(sizes.length > 10);
    const { data } = sseEvents(text);
    const toolDeltas = data.filter((e) => e.choices?.[0]?.delta?.tool_calls);
    assert.equal(toolDeltas.length, 3);
    assert.ok(data.some((e) => e.choices?.[0]?.delta?.reasoning));
  });

  test('in-band error, keep-alives only, and a dropped socket', async () => {
    const url = `${fake.base}/api/v1/chat/completions`;
    const err = sseEvents(await (await post(url, chatBody('[fake:in-band-error]'))).text());
    assert.equal(err.data.find((e) => e.error).error.message, 'Upstream provider returned error');
    const ka = sseEvents(await (await post(url, chatBody('[fake:keepalive count=2]'))).text());
    assert.deepEqual([ka.data.length, ka.comments.length], [0, 3]);
    const dropped = await post(url, chatBody('[fake:drop]'));
    await assert.rejects(dropped.text());
    await assert.rejects(post(url, chatBody('[fake:drop-before]')));
  });

  test('CORS as the real services answer: any origin, the requested headers, nothing exposed', async () => {
    const res = await fetch(`${fake.base}/api/v1/chat/completions`, {
      method: 'OPTIONS',
      headers: { origin: 'http://localhost:5173', 'access-control-request-method': 'POST', 'access-control-request-headers': 'authorization,content-type,x-title' },
    });
    assert.equal(res.status, 204);
    assert.equal(res.headers.get('access-control-allow-origin'), '*');
    assert.equal(res.headers.get('access-control-allow-headers'), 'authorization,content-type,x-title');
    const limited = await post(`${fake.base}/api/v1/chat/completions`, chatBody('[fake:429]'), 'k', { origin: 'http://localhost:5173' });
    assert.equal(limited.headers.get('access-control-allow-origin'), '*');
    assert.equal(limited.headers.get('access-control-expose-headers'), null);
  });

  test('model list, endpoints with permaslugs, endpoint statistics and the key', async () => {
    const models = await (await fetch(`${fake.base}/api/v1/models`)).json();
    assert.ok(models.data.some((m) => m.id === 'z-ai/glm-5.2' && typeof m.pricing.prompt === 'string'));
    const ep = await (await fetch(`${fake.base}/api/v1/models/z-ai/glm-5.2/endpoints`)).json();
    assert.equal(ep.data.endpoints[0].name, 'Z.AI | z-ai/glm-5.2-20260901');
    const stats = await (await fetch(`${fake.base}/api/frontend/stats/endpoint?permaslug=${encodeURIComponent('z-ai/glm-5.2-20260901')}&variant=standard`)).json();
    assert.equal(stats.data[0].provider_name, 'Z.AI');
    const key = await (await fetch(`${fake.base}/api/v1/key`, { headers: { authorization: 'Bearer k' } })).json();
    assert.equal(key.data.limit_remaining, 7.5);
    assert.equal((await fetch(`${fake.base}/api/v1/key`)).status, 401);
  });
});

describe('venice fake', () => {
  let fake;
  before(async () => (fake = await startFake('venice')));
  after(() => fake.stop());

  test('multipart transcription: the log describes the uploaded WAV', async () => {
    const samples = 1600;
    const wav = Buffer.alloc(44 + samples * 2);
    wav.write('RIFF', 0); wav.writeUInt32LE(36 + samples * 2, 4); wav.write('WAVE', 8); wav.write('fmt ', 12);
    wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22); wav.writeUInt32LE(16000, 24);
    wav.writeUInt32LE(32000, 28); wav.writeUInt16LE(2, 32); wav.writeUInt16LE(16, 34); wav.write('data', 36); wav.writeUInt32LE(samples * 2, 40);
    const form = new FormData();
    form.append('file', new Blob([wav], { type: 'audio/wav' }), 'speech.wav');
    form.append('model', 'openai/whisper-large-v3');
    const res = await fetch(`${fake.base}/api/v1/audio/transcriptions`, { method: 'POST', headers: { authorization: 'Bearer k' }, body: form });
    assert.equal((await res.json()).text.trim(), 'hello from the fake microphone');
    const [entry] = await fake.log('/api/v1/audio/transcriptions');
    const file = entry.body.parts.find((p) => p.name === 'file');
    assert.equal(file.filename, 'speech.wav');
    assert.deepEqual([file.wav.valid, file.wav.channels, file.wav.sampleRate, file.wav.bitsPerSample, file.wav.samples], [true, 1, 16000, 16, 1600]);
    assert.deepEqual(entry.body.parts.find((p) => p.name === 'model'), { name: 'model', value: 'openai/whisper-large-v3' });
  });

  test('Venice error bodies are {"error": text}; balance headers are sent', async () => {
    const res = await post(`${fake.base}/api/v1/chat/completions`, chatBody('x'), 'fake-401');
    assert.deepEqual(await res.json(), { error: 'Authentication failed' });
    const limits = await fetch(`${fake.base}/api/v1/api_keys/rate_limits`, { headers: { authorization: 'Bearer k' } });
    assert.equal(limits.headers.get('x-venice-balance-usd'), '12.3456');
  });

  test('embeddings answer out of order and, when asked, with indexes outside the batch', async () => {
    const body = await (await post(`${fake.base}/api/v1/embeddings`, { model: 'm', input: ['a', 'b'] }, 'fake-bad-index')).json();
    assert.deepEqual(body.data.map((d) => d.index).sort(), [-1, 0, 1, 5]);
  });
});

describe('scripted answers for the tool loop', () => {
  let fake;
  before(async () => (fake = await startFake('openrouter')));
  after(() => fake.stop());
  const url = () => `${fake.base}/api/v1/chat/completions`;
  const callsOf = (data) => {
    const byIndex = new Map();
    for (const d of data.flatMap((e) => e.choices?.[0]?.delta?.tool_calls ?? [])) {
      const call = byIndex.get(d.index) ?? { name: '', arguments: '' };
      call.name += d.function?.name ?? '';
      call.arguments += d.function?.arguments ?? '';
      byIndex.set(d.index, call);
    }
    return [...byIndex.values()];
  };

  test('a chosen tool call: name and percent-encoded arguments', async () => {
    const args = encodeURIComponent('{"query":"a b"}');
    const { data } = sseEvents(await (await post(url(), chatBody(`[fake:tools tool=lookup args=${args}]`))).text());
    assert.deepEqual(callsOf(data), [{ name: 'lookup', arguments: '{"query":"a b"}' }]);
    assert.equal(data.find((e) => e.choices?.[0]?.finish_reason)?.choices[0].finish_reason, 'tool_calls');
  });

  test('the reply queue answers streamed requests in turn, then the normal reply comes back', async () => {
    await fake.configure({ replies: ['first <recall>x</recall>', { text: '', toolCalls: [{ name: 'web_search', arguments: '{"query":"q"}' }, { name: 'other', arguments: '{}' }] }] });
    const texts = [];
    for (let i = 0; i < 3; i++) {
      const { data } = sseEvents(await (await post(url(), chatBody('go'))).text());
      texts.push([contentOf(data), callsOf(data).map((c) => c.name)]);
    }
    assert.deepEqual(texts, [
      ['first <recall>x</recall>', []],
      ['', ['web_search', 'other']],
      ['Hello from the fake OpenRouter. This reply arrives in several chunks.', []],
    ]);
    await fake.reset();
  });

  test('a slow classifier answers only after the configured delay', async () => {
    await fake.configure({ decisionsDelayMs: 300 });
    const started = Date.now();
    const res = await post(`${fake.base}/api/alpha/decisions`, { model: 'typesafe/jev-1.13', state: {}, questions: { needs_web: { type: 'noul' } } });
    assert.deepEqual((await res.json()).answers, { needs_web: { type: 'noul', noul: 0.5 } });
    assert.ok(Date.now() - started >= 300);
    await fake.reset();
  });
});

describe('each fake streams as its real service does', () => {
  const fakes = {};
  before(async () => Object.assign(fakes, Object.fromEntries(await Promise.all(['venice', 'openrouter', 'routeway'].map(async (p) => [p, await startFake(p)])))));
  after(() => Promise.all(Object.values(fakes).map((f) => f.stop())));
  const PATH = { venice: '/api/v1', openrouter: '/api/v1', routeway: '/v1' };
  const stream = async (provider, text) => (await post(`${fakes[provider].base}${PATH[provider]}/chat/completions`, chatBody(text))).text();

  const cases = [
    // provider, marker, CRLF, event lines, null companions, usage in the last content chunk, tool-call index
    ['openrouter', '[fake:tools]', false, false, true, false, true],
    ['routeway', '[fake:tools]', true, true, true, false, true],
    ['venice', '[fake:tools]', false, false, false, false, true],
    ['venice', 'plain', false, false, false, true, true],
    ['venice', '[fake:usage-apart,crlf,event-lines,null-fields,no-index,tools]', true, true, true, false, false],
    ['routeway', '[fake:lf,no-event-lines]', false, false, true, false, true],
  ];
  for (const [provider, marker, crlf, eventLines, nullFields, usageInLast, indexed] of cases) {
    test(`${provider} ${marker}`, async () => {
      const raw = await stream(provider, marker);
      assert.equal(raw.includes('\r\n'), crlf);
      if (crlf) assert.ok(!/[^\r]\n/.test(raw), 'every line ends with CRLF');
      assert.equal(/^event: message\r?$/m.test(raw) && /^id: 1\r?$/m.test(raw), eventLines);
      const { data } = sseEvents(raw.replace(/\r\n/g, '\n'));
      const deltas = data.map((e) => e.choices?.[0]?.delta).filter(Boolean);
      assert.deepEqual(deltas[0], { role: 'assistant', content: '', ...(nullFields ? { [provider === 'openrouter' ? 'reasoning' : 'reasoning_content']: null } : {}) }, 'a role chunk opens the stream');
      const calls = deltas.filter((d) => d.tool_calls);
      for (const d of calls) {
        assert.equal('index' in d.tool_calls[0], indexed);
        assert.equal(d.content, nullFields ? null : undefined);
      }
      const withUsage = data.filter((e) => e.usage);
      assert.equal(withUsage.length, 1);
      assert.equal(!!withUsage[0].choices?.[0]?.delta?.content, usageInLast, 'usage rides on the last content chunk');
    });
  }

  for (const provider of ['venice', 'openrouter', 'routeway']) {
    test(`${provider} long reply: the tokens asked for, reasoning first, one finish, one usage`, async () => {
      const raw = (await stream(provider, '[fake:long tokens=250 reasoning-tokens=40 rate=100000]')).replace(/\r\n/g, '\n');
      const { data, done } = sseEvents(raw);
      const deltas = data.map((e) => e.choices?.[0]?.delta).filter(Boolean);
      const field = provider === 'openrouter' ? 'reasoning' : 'reasoning_content';
      const reasoning = deltas.map((d) => d[field] ?? '').join('');
      const text = contentOf(data);
      const words = (t) => t.match(/\b[a-z]{3}\b/g).length;
      assert.deepEqual([words(reasoning), words(text)], [40, 250], 'one three-letter word a token');
      assert.match(text, /\n\n## Part 2\n\n/);
      assert.ok(deltas.findIndex((d) => d[field]) < deltas.findIndex((d) => d.content));
      assert.equal(data.filter((e) => e.choices?.[0]?.finish_reason === 'stop').length, 1);
      assert.equal(data.filter((e) => e.usage).length, 1);
      assert.ok(done);
    });
  }

  test('an error body names the caller\'s key', async () => {
    const res = await post(`${fakes.openrouter.base}/api/v1/chat/completions`, chatBody('[fake:refuse-tools]', { tools: [{ type: 'function', function: { name: 'f' } }] }), 'sk-or-v1-echoed');
    assert.deepEqual(await res.json(), { error: { message: 'Tool use is not supported by this endpoint (key sk-or-v1-echoed)', code: 400 } });
  });
});

describe('reply rules', () => {
  let fake;
  before(async () => (fake = await startFake('openrouter')));
  after(() => fake.stop());
  const url = () => `${fake.base}/api/v1/chat/completions`;
  const ask = (system, user, model = 'z-ai/glm-5.2') =>
    post(url(), { model, stream: true, messages: [{ role: 'system', content: system }, { role: 'user', content: user }] });
  const finishOf = (data) => data.find((e) => e.choices?.[0]?.finish_reason)?.choices[0].finish_reason;

  test('the first matching rule answers by system text, user text or model; times, length and usage as asked', async () => {
    await fake.configure({ rules: [
      { system: 'planner', text: 'the plan', times: 1 },
      { user: 'portion 2', text: 'cut off here', finish: 'length', usage: false },
      { model: 'z-ai/glm-5.3', text: 'from 5.3' },
    ] });
    const answers = [];
    for (const [system, user, model] of [['a planner', 'x'], ['a planner', 'x'], ['writer', 'portion 2 of 3'], ['writer', 'y', 'z-ai/glm-5.3']]) {
      const { data } = sseEvents(await (await ask(system, user, model)).text());
      answers.push([contentOf(data), finishOf(data), data.some((e) => e.usage)]);
    }
    assert.deepEqual(answers, [
      ['the plan', 'stop', true],
      ['Hello from the fake OpenRouter. This reply arrives in several chunks.', 'stop', true],
      ['cut off here', 'length', false],
      ['from 5.3', 'stop', true],
    ]);
    await fake.reset();
  });

  test('held rules start together and send no text until released; per-rule delays finish out of order', async () => {
    await fake.configure({ rules: [{ user: 'held', text: 'released text', hold: true }, { user: 'slow', text: 'slow', delay: 120 }, { user: 'fast', text: 'fast', delay: 0 }] });
    const held = [ask('s', 'held one'), ask('s', 'held two')];
    for (;;) {
      if ((await (await fetch(`${fake.base}/__held`)).json()).held === 2) break;
      await new Promise((r) => setTimeout(r, 10));
    }
    const responses = await Promise.all(held);
    await fetch(`${fake.base}/__release`, { method: 'POST' });
    for (const res of responses) assert.equal(contentOf(sseEvents(await res.text()).data), 'released text');
    const order = [];
    await Promise.all(['slow', 'fast'].map(async (u) => {
      await (await ask('s', u)).text();
      order.push(u);
    }));
    assert.deepEqual(order, ['fast', 'slow']);
    await fake.reset();
  });
});
