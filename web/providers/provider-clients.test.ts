// @vitest-environment node
import { once } from 'node:events';
import { createServer, type AddressInfo } from 'node:net';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChatStreamRequest } from './chat-request';
import { chatOpenRouter, openRouterToolTurn } from './openrouter-client';
import { ProviderError } from './provider-errors';
import { providerHosts, setProviderHosts } from './provider-hosts';
import type { StreamStats } from './stream-reader';
import { until, useFakeProviders, type RunningFake } from './test-fakes';
import type { ToolCall } from './tool-calls';
import { veniceStreamChat, veniceToolTurn } from './venice-client';
import type { WireTrace } from './wire-trace';

// The back-off's waits are recorded and, unless a test needs the real one, pass at once.
const backOff = vi.hoisted(() => ({ asked: [] as number[], instant: true }));
vi.mock('./rate-limit', async (original) => {
  const real = await original<typeof import('./rate-limit')>();
  return {
    ...real,
    waitMs: (ms: number, signal?: AbortSignal) => (backOff.asked.push(ms), backOff.instant ? Promise.resolve() : real.waitMs(ms, signal)),
  };
});

const { venice, openrouter, routeway } = useFakeProviders('venice', 'openrouter', 'routeway');
afterEach(() => {
  vi.useRealTimers();
  Object.assign(backOff, { asked: [], instant: true });
});

const LOOKUP = { type: 'function' as const, function: { name: 'lookup', parameters: { type: 'object' } } };

function observed(req: Partial<ChatStreamRequest> & { model: string; text: string }) {
  const seen = { deltas: '', order: [] as string[], stats: undefined as StreamStats | undefined, calls: [] as ToolCall[], trace: undefined as WireTrace | undefined };
  const { text, ...rest } = req;
  const request: ChatStreamRequest = {
    apiKey: 'sk-test-secret-key',
    messages: [{ role: 'user', content: text }],
    onDelta: (p) => (seen.deltas += p),
    onStats: (s) => (seen.order.push('stats'), (seen.stats = s)),
    onToolCalls: (c) => (seen.order.push('tools'), (seen.calls = c)),
    onCitations: () => seen.order.push('citations'),
    onWire: (t) => (seen.order.push('wire'), (seen.trace = t)),
    ...rest,
  };
  return { request, seen };
}

const chatLog = (fake: RunningFake, base = '/api/v1') => fake.log(`${base}/chat/completions`);

describe('OpenRouter streaming against the fake', () => {
  it('a rich stream gives the reply, one joined tool call, the stats and a redacted trace; the body is exact', async () => {
    const { request, seen } = observed({
      model: 'z-ai/glm-5.2', text: 'Weather? [fake:rich]', tools: [LOOKUP], thinkingLevel: 'high',
      orProviderSort: 'custom', orProviderPin: ' StreamLake ', orProviderPinSoft: true,
    });
    const reply = await chatOpenRouter(request);
    expect(reply).toBe('Hello from the fake OpenRouter. This reply arrives in several chunks.');
    expect(seen.calls).toEqual([{ id: expect.stringMatching(/^call_fake/), name: 'lookup', arguments: '{"query":"weather in Oslo"}' }]);
    expect(seen.stats).toMatchObject({
      providerRoute: 'StreamLake', responseModel: 'z-ai/glm-5.2', finishReason: 'tool_calls', nativeFinishReason: 'tool_use',
      reasoningKinds: ['reasoning.text (unknown)'], keepalives: 1, toolCallCount: 1, truncated: false,
      costUsd: expect.any(Number), promptTokens: expect.any(Number), reasoningTokens: expect.any(Number),
    });
    expect(seen.stats!.generationId).toMatch(/^gen-/);
    expect(seen.order).toEqual(['stats', 'tools', 'wire']);

    const [sent] = await chatLog(openrouter);
    expect(sent.bodyText).toBe(JSON.stringify({
      model: 'z-ai/glm-5.2', messages: [{ role: 'user', content: 'Weather? [fake:rich]' }], temperature: 0.85, stream: true,
      usage: { include: true }, tools: [LOOKUP], tool_choice: 'auto', reasoning: { effort: 'high' },
      provider: { order: ['StreamLake'], allow_fallbacks: true, data_collection: 'deny' },
    }));
    expect(sent.headers).toMatchObject({ authorization: 'Bearer sk-test-secret-key', 'x-title': 'Lumaro Quarn' });
    expect(sent.headers['http-referer']).toBeUndefined();

    const trace = seen.trace!;
    expect(trace).toMatchObject({ v: 1, transport: 'openrouter', model: 'z-ai/glm-5.2', ended: 'done' });
    expect(trace.attempts[0].requestHeaders).toEqual({ 'Content-Type': 'application/json', Authorization: '<redacted>', 'X-Title': 'Lumaro Quarn' });
    expect(trace.attempts[0].lines.some((l) => l.line.startsWith(': OPENROUTER'))).toBe(true);
    expect(JSON.stringify(trace)).not.toContain('sk-test-secret-key');
  });

  const SEARCH = { type: 'openrouter:web_search' };
  it.each([
    ['OpenRouter: a refused reasoning.enabled:false is resent with effort "low"', 'z-ai/glm-5.2', 'refuse-reasoning-off', { thinkingLevel: 'off' },
      [[{ enabled: false }, undefined, undefined], [{ effort: 'low' }, undefined, undefined]]],
    ['OpenRouter: effort "low" refused too goes without reasoning', 'z-ai/glm-5.2', 'refuse-reasoning-off,refuse-reasoning-low', { thinkingLevel: 'off' },
      [[{ enabled: false }, undefined, undefined], [{ effort: 'low' }, undefined, undefined], [undefined, undefined, undefined]]],
    ['Routeway: a refused "none" is resent with "low"', 'glm-5.3-flash-uncensored', 'refuse-reasoning-off', { thinkingLevel: 'off' },
      [['none', undefined, undefined], ['low', undefined, undefined]]],
    ['Routeway: "low" refused too goes without reasoning', 'glm-5.3-flash-uncensored', 'refuse-reasoning-off,refuse-reasoning-low', { thinkingLevel: 'off' },
      [['none', undefined, undefined], ['low', undefined, undefined], [undefined, undefined, undefined]]],
    ['OpenRouter: reasoning, then the caller tools go; the search tool stays', 'z-ai/glm-5.2', 'refuse-reasoning,refuse-tools', { tools: [LOOKUP], webSearch: 'auto' },
      [[{ effort: 'medium' }, [SEARCH, LOOKUP], 'auto'], [undefined, [SEARCH, LOOKUP], 'auto'], [undefined, [SEARCH], undefined]]],
    ['Routeway: refused tools go after the reasoning', 'glm-5.3-flash-uncensored', 'refuse-tools', { tools: [LOOKUP] },
      [['medium', [LOOKUP], 'auto'], [undefined, [LOOKUP], 'auto'], [undefined, undefined, undefined]]],
  ] as [string, string, string, Partial<ChatStreamRequest>, unknown[][]][])('400 fall-backs: %s', async (_name, model, refusals, over, bodies) => {
    const { request, seen } = observed({ model, text: `hi [fake:${refusals}]`, ...over });
    expect(await chatOpenRouter(request)).toMatch(/^Hello from the fake/);
    const field = model.includes('/') ? 'reasoning' : 'reasoning_effort';
    const sent = (await chatLog(model.includes('/') ? openrouter : routeway, model.includes('/') ? '/api/v1' : '/v1')).map((r) => r.body as Record<string, unknown>);
    expect(sent.map((b) => [b[field], b.tools, b.tool_choice])).toEqual(bodies);
    expect(seen.stats!.reasoningParamRejected).toBe(true);
    expect(seen.trace!.attempts.map((a) => a.status)).toEqual([...bodies.slice(1).map(() => 400), 200]);
  });

  it('noRetry sends a refused request once and fails with its text, the echoed key masked', async () => {
    const { request } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:refuse-reasoning]', noRetry: true });
    await expect(chatOpenRouter(request)).rejects.toThrow(/^OpenRouter API error 400: Reasoning is not supported by this endpoint \(key <redacted>\)$/);
    expect(await chatLog(openrouter)).toHaveLength(1);
  });

  it('the retry after an empty reply is not sent once the call is cancelled', async () => {
    // The body ends and, in the same moment, the caller cancels: the stream is read to its end, then nothing more is sent.
    const controller = new AbortController();
    const realFetch = globalThis.fetch;
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
      const res = await realFetch(input, init);
      if (!String(input).endsWith('/chat/completions')) return res;
      return new Response(res.body!.pipeThrough(new TransformStream({ flush: () => controller.abort() })), res);
    });
    const { request, seen } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:keepalive]', signal: controller.signal });
    await expect(chatOpenRouter(request)).rejects.toThrow('OpenRouter sent an empty reply. No usable text or tool call was received; the cause is unknown.');
    expect(await chatLog(openrouter)).toHaveLength(1);
    expect(seen.trace!.ended).toBe('abort');
  });

  it('keep-alives only give the empty-reply text after exactly two requests; noRetry gives one', async () => {
    const { request, seen } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:keepalive]' });
    await expect(chatOpenRouter(request)).rejects.toThrow(
      'OpenRouter sent an empty reply twice in a row. No usable text or tool call was received. The cause is unknown; you can try sending again.',
    );
    expect((await chatLog(openrouter)).length).toBe(2);
    expect(seen.trace!.attempts).toHaveLength(2);
    expect(seen.trace!.ended).toMatch(/^error: OpenRouter sent an empty reply twice/);
    expect(seen.order.filter((o) => o === 'stats')).toHaveLength(1);
    await openrouter.reset();
    await expect(chatOpenRouter({ ...request, noRetry: true })).rejects.toThrow('OpenRouter sent an empty reply. No usable');
    expect((await chatLog(openrouter)).length).toBe(1);
  });

  it('an in-band error chunk fails the call with the provider text', async () => {
    const { request, seen } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:in-band-error]' });
    await expect(chatOpenRouter(request)).rejects.toThrow('OpenRouter reported a stream error: Upstream provider returned error');
    expect(seen.deltas).toBe('Hello from the fake OpenRouter. This ');
  });

  it('120 s of silence after some text returns that text, marked as a stall', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { request, seen } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:stall]' });
    const call = chatOpenRouter(request);
    await until(() => seen.deltas.length > 0 && seen.deltas.includes('This '), 'the first text');
    await vi.advanceTimersByTimeAsync(120_000);
    await expect(call).resolves.toBe('Hello from the fake OpenRouter. This');
    expect(seen.stats!.stalled).toBe(true);
    expect(seen.trace!.ended).toBe('stall');
  });

  it('a silent route with no text fails with the stall text naming the model', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { request } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:silence]' });
    const call = chatOpenRouter(request).catch((e: Error) => e.message);
    await until(async () => (await chatLog(openrouter)).length === 1, 'the request');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(await call).toBe(
      "OpenRouter's GLM 5.2 route sent nothing for 120s, so the request was given up on. The model may still have been thinking — try again, and if it keeps happening that model route is running slow.",
    );
  });

  it.each([
    ['[fake:401]', {}, 'OpenRouter API key was rejected (401). Check Settings.'],
    ['[fake:500]', {}, 'OpenRouter API error 500: <html><body><h1>500 Internal Server Error</h1></body></html>'],
    ['[fake:404]', {}, 'OpenRouter won\'t route to the pinned host "z-ai" for this model (404: no endpoints found). Open the model picker → Compare and pin a different host, or pick Auto. The model itself is fine.'],
    ['[fake:404]', { orProviderSort: 'custom', orProviderPin: 'Chutes' }, 'OpenRouter won\'t route to the pinned host "Chutes" for this model (404: no endpoints found). Open the model picker → Compare and pin a different host, or pick Auto. The model itself is fine.'],
    ['[fake:404]', { orProviderSort: 'price' }, 'OpenRouter API error 404: No endpoints found matching your data policy (Only: any). (key <redacted>)'],
    ['[fake:404]', { model: 'glm-5.3-flash-uncensored' }, 'Routeway API error 404: No endpoints found matching your data policy (Only: any). (key <redacted>)'],
  ] as [string, Partial<ChatStreamRequest>, string][])('%s %j fails with its text', async (marker, over, text) => {
    const { request } = observed({ model: 'z-ai/glm-5.2', text: `hi ${marker}`, orProviderSort: 'default', ...over });
    await expect(chatOpenRouter(request)).rejects.toThrow(new Error(text));
  });

  it('a socket dropped mid-stream fails naming the provider', async () => {
    const { request } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:drop]' });
    await expect(chatOpenRouter(request)).rejects.toThrow(/^OpenRouter dropped the connection mid-reply/);
  });
});

describe('a provider that cannot be reached', () => {
  /** A loopback port nothing listens on. */
  async function closedPort(): Promise<number> {
    const server = createServer().listen(0, '127.0.0.1');
    await once(server, 'listening');
    const { port } = server.address() as AddressInfo;
    server.close();
    await once(server, 'close');
    return port;
  }

  it.each([
    ['OpenRouter', 'openrouter', 'z-ai/glm-5.2', chatOpenRouter],
    ['Venice', 'venice', 'gemma-4-uncensored', veniceStreamChat],
  ] as const)('%s is named without the transport’s own words', async (name, host, model, chat) => {
    const fakes = { ...providerHosts() };
    setProviderHosts({ [host]: `http://127.0.0.1:${await closedPort()}` });
    try {
      const { request } = observed({ model, text: 'hi' });
      await expect(chat(request)).rejects.toMatchObject({ message: `${name} could not be reached. Check your connection and try again.` });
    } finally {
      setProviderHosts(fakes);
    }
  });
});

describe('429 back-off', () => {
  const OR = 'z-ai/glm-5.2';
  const VENICE = 'gemma-4-uncensored';
  it.each([
    ['Venice: 429, 429, 200 waits what Retry-After asks', VENICE, '[fake:429 times=2 retry-after=2]', {}, [2000, 2000], { reply: 'Hello from the fake Venice. This reply arrives in several chunks.' }],
    ['Venice: still 429 after three resends', VENICE, '[fake:429 retry-after=1]', {}, [1000, 1000, 1000], { error: 'Venice rate limit hit (429). Wait a moment and retry.', status: 429 }],
    ['OpenRouter: 429, 429, 200', OR, '[fake:429 times=2 retry-after=2]', {}, [2000, 2000], { reply: 'Hello from the fake OpenRouter. This reply arrives in several chunks.' }],
    ['OpenRouter: 120 s asked is capped at 20 s', OR, '[fake:429 retry-after=120]', {}, [20_000, 20_000, 20_000],
      { error: 'OpenRouter is rate limiting this key (429). Already retried 3 times over about 7s and it is still refusing. It asks for 120s — wait that long before sending again.' }],
    ['OpenRouter: an unreadable Retry-After falls back to 1 s, 2 s, 4 s', OR, '[fake:429 retry-after=1.5]', {}, [1000, 2000, 4000],
      { error: 'OpenRouter is rate limiting this key (429). Already retried 3 times over about 7s and it is still refusing. Give it a minute, or switch to another model while it clears.' }],
    ['Routeway: no Retry-After at all', 'glm-5.3-flash-uncensored', '[fake:429 retry-after=none times=1]', {}, [1000], { reply: 'Hello from the fake Routeway. This reply arrives in several chunks.' }],
    ['OpenRouter with noRetry: no resend', OR, '[fake:429 retry-after=1]', { noRetry: true }, [],
      { error: 'OpenRouter is rate limiting this key (429). Give it a minute, or switch to another model while it clears.' }],
    ['OpenRouter with noRetry: the long wait asked is named', OR, '[fake:429 retry-after=90]', { noRetry: true }, [],
      { error: 'OpenRouter is rate limiting this key (429). It asks for 90s — wait that long before sending again.' }],
  ] as const)('%s', async (_name, model, marker, over, waits, outcome) => {
    const { request, seen } = observed({ model, text: `hi ${marker}`, ...over });
    const call = model === VENICE ? veniceStreamChat(request) : chatOpenRouter(request);
    const result = await call.then((reply) => ({ reply }), (e: ProviderError) => ({ error: e.message, ...(e.status !== undefined ? { status: e.status } : {}) }));
    expect(result).toEqual(outcome);
    expect(backOff.asked).toEqual(waits);
    expect(seen.trace!.attempts.map((a) => a.status)).toEqual([...waits.map(() => 429), 'reply' in outcome ? 200 : 429]);
    expect(seen.trace!.attempts[0].errorBody).toBe(JSON.stringify(model === VENICE
      ? { error: 'Rate limit exceeded: free-models-per-min. (key <redacted>)' }
      : { error: { message: 'Rate limit exceeded: free-models-per-min. (key <redacted>)', code: 429 } }));
  });

  it('cancelling during the wait ends the call at once with an abort error', async () => {
    backOff.instant = false;
    const controller = new AbortController();
    const waiting = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:429 retry-after=60]', signal: controller.signal });
    const call = chatOpenRouter(waiting.request).catch((e: Error) => e.name);
    await until(() => backOff.asked.length === 1, 'the wait');
    controller.abort();
    expect(await call).toBe('AbortError');
    expect(waiting.seen.trace!.ended).toBe('abort');
    expect(await chatLog(openrouter)).toHaveLength(1);
  });
});

describe('Routeway and Venice against the fakes', () => {
  it('Routeway: @online model, reasoning_effort, no routing object, CRLF lines traced without their break, its own error texts', async () => {
    const { request, seen } = observed({ model: 'glm-5.3-flash-uncensored', text: 'hi', webSearch: 'on', thinkingLevel: 'off', maxTokens: 500 });
    expect(await chatOpenRouter(request)).toBe('Hello from the fake Routeway. This reply arrives in several chunks.');
    const lines = seen.trace!.attempts[0].lines.map((l) => l.line);
    expect(lines.slice(0, 4)).toEqual(['id: 1', 'event: message', expect.stringMatching(/^data: \{.*\}$/), '']);
    expect(lines.filter((l) => l.includes('\r'))).toEqual([]);
    const [sent] = await chatLog(routeway, '/v1');
    expect(sent.bodyText).toBe(JSON.stringify({
      model: 'glm-5.3-flash-uncensored@online', messages: [{ role: 'user', content: 'hi' }], temperature: 0.85, max_tokens: 500,
      stream: true, usage: { include: true }, reasoning_effort: 'none',
    }));
    await expect(chatOpenRouter({ ...request, messages: [{ role: 'user', content: '[fake:401]' }] })).rejects.toThrow('Routeway API key was rejected (401). Check Settings.');
  });

  it('Venice: exact body, citations, callbacks in Venice order', async () => {
    const { request, seen } = observed({
      model: 'gemma-4-uncensored', text: 'news?', webSearch: 'auto', thinkingLevel: 'ultra', revealThinking: true, tools: [LOOKUP],
      messages: [{ role: 'user', content: 'look', images: ['data:image/png;base64,AAAA'] }, { role: 'tool', content: '{}', toolCallId: 'c1' }, { role: 'user', content: 'news? [fake:tools]' }],
    });
    const cites: unknown[] = [];
    await veniceStreamChat({ ...request, onCitations: (c) => (seen.order.push('citations'), cites.push(...c)) });
    expect(seen.order).toEqual(['stats', 'tools', 'citations', 'wire']);
    expect(cites).toHaveLength(2);
    const [sent] = await chatLog(venice);
    expect(sent.bodyText).toBe(JSON.stringify({
      model: 'gemma-4-uncensored',
      messages: [
        { role: 'user', content: [{ type: 'text', text: 'look' }, { type: 'image_url', image_url: { url: 'data:image/png;base64,AAAA' } }] },
        { role: 'tool', tool_call_id: 'c1', content: '{}' },
        { role: 'user', content: 'news? [fake:tools]' },
      ],
      temperature: 0.85, stream: true, stream_options: { include_usage: true }, reasoning_effort: 'xhigh', tools: [LOOKUP], tool_choice: 'auto',
      venice_parameters: {
        include_venice_system_prompt: true, disable_thinking: false, strip_thinking_response: false,
        enable_web_search: 'auto', enable_web_citations: true, include_search_results_in_stream: true,
      },
    }));
  });

  it('Venice 400 fall-backs: xhigh becomes high, then the tools go', async () => {
    const { request } = observed({ model: 'gemma-4-uncensored', text: 'x [fake:refuse-xhigh,refuse-tools]', thinkingLevel: 'ultra', tools: [LOOKUP] });
    await veniceStreamChat(request);
    const bodies = (await chatLog(venice)).map((r) => r.body as Record<string, unknown>);
    expect(bodies.map((b) => [b.reasoning_effort, b.tools !== undefined])).toEqual([['xhigh', true], ['high', true], ['high', false]]);
  });

  it('Venice failures are ProviderErrors with the status', async () => {
    const { request } = observed({ model: 'gemma-4-uncensored', text: 'x [fake:401]' });
    const err = await veniceStreamChat(request).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ProviderError);
    expect(err).toMatchObject({ status: 401, message: 'Venice API key was rejected (401). Check Settings.' });
    const empty = await veniceStreamChat(observed({ model: 'gemma-4-uncensored', text: 'x [fake:reasoning-only]' }).request).catch((e: unknown) => e);
    expect(empty).toMatchObject({ status: 0, message: expect.stringMatching(/^The model returned an empty reply/) });
  });
});

describe('tool turns', () => {
  it('keep calls with an id and a name; OpenRouter falls back to reasoning when there is no text', async () => {
    const req = { model: 'z-ai/glm-5.2', apiKey: 'k', messages: [{ role: 'user', content: 'go [fake:tools]' }], tools: [LOOKUP] };
    const or = await openRouterToolTurn(req);
    expect(or).toEqual({ content: 'Calling a tool.', toolCalls: [{ id: expect.any(String), name: 'lookup', arguments: '{"query":"weather in Oslo"}' }], finishReason: 'tool_calls' });
    const [sent] = await chatLog(openrouter);
    expect(sent.bodyText).toBe(JSON.stringify({ model: 'z-ai/glm-5.2', messages: req.messages, tools: [LOOKUP], tool_choice: 'auto', temperature: 0.2, stream: false }));
    expect(sent.headers['x-title']).toBeUndefined();
    const thinking = await openRouterToolTurn({ ...req, messages: [{ role: 'user', content: '[fake:reasoning-only]' }] });
    expect(thinking.content).toBe('Only reasoning came back.');
    const v = await veniceToolTurn({ ...req, model: 'gemma-4-uncensored', messages: [{ role: 'user', content: 'plain' }] });
    expect(v.content).toBe('  Hello from the fake Venice. This reply arrives in several chunks.  ');
    await expect(openRouterToolTurn({ ...req, messages: [{ role: 'user', content: '[fake:429]' }] })).rejects.toThrow('OpenRouter rate limit hit (429). Wait a moment and retry.');
  });
});
