// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChatStreamRequest } from './chat-request';
import { chatOpenRouter, openRouterToolTurn } from './openrouter-client';
import { ProviderError } from './provider-errors';
import type { StreamStats } from './stream-reader';
import { until, useFakeProviders, type RunningFake } from './test-fakes';
import type { ToolCall } from './tool-calls';
import { veniceStreamChat, veniceToolTurn } from './venice-client';
import type { WireTrace } from './wire-trace';

const { venice, openrouter, routeway } = useFakeProviders('venice', 'openrouter', 'routeway');
afterEach(() => void vi.useRealTimers());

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

  it('429, 429, 200 succeeds after the back-off with three attempts in the trace', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { request, seen } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:429 times=2 retry-after=2]' });
    const call = chatOpenRouter(request);
    for (const n of [1, 2]) {
      await until(async () => (await chatLog(openrouter)).length === n, `request ${n}`);
      await vi.advanceTimersByTimeAsync(2000);
    }
    await expect(call).resolves.toContain('Hello from the fake OpenRouter');
    expect(seen.trace!.attempts.map((a) => a.status)).toEqual([429, 429, 200]);
    expect(seen.trace!.attempts[0].errorBody).toContain('Rate limit exceeded');
  });

  it('four 429s asking for 120 s give the exact rate-limit text after three 20 s waits', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { request } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:429 retry-after=120]' });
    const call = chatOpenRouter(request);
    const outcome = call.catch((e: Error) => e.message);
    for (const n of [1, 2, 3]) {
      await until(async () => (await chatLog(openrouter)).length === n, `request ${n}`);
      await vi.advanceTimersByTimeAsync(19_999);
      expect((await chatLog(openrouter)).length).toBe(n);
      await vi.advanceTimersByTimeAsync(1);
    }
    expect(await outcome).toBe(
      'OpenRouter is rate limiting this key (429). Already retried 3 times over about 7s and it is still refusing. It asks for 120s — wait that long before sending again.',
    );
    expect((await chatLog(openrouter)).length).toBe(4);
  });

  it('a refused reasoning.enabled:false is resent with effort "low" and reported', async () => {
    const { request, seen } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:refuse-reasoning-off]', thinkingLevel: 'off' });
    await chatOpenRouter(request);
    const bodies = (await chatLog(openrouter)).map((r) => (r.body as { reasoning?: unknown }).reasoning);
    expect(bodies).toEqual([{ enabled: false }, { effort: 'low' }]);
    expect(seen.stats!.reasoningParamRejected).toBe(true);
  });

  it('refused reasoning and then refused tools: the reasoning goes, then the caller tools, the search tool stays', async () => {
    const { request } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:refuse-reasoning,refuse-tools]', tools: [LOOKUP], webSearch: 'auto' });
    await chatOpenRouter(request);
    const bodies = (await chatLog(openrouter)).map((r) => r.body as Record<string, unknown>);
    expect(bodies.map((b) => [b.reasoning, b.tools, b.tool_choice])).toEqual([
      [{ effort: 'medium' }, [{ type: 'openrouter:web_search' }, LOOKUP], 'auto'],
      [undefined, [{ type: 'openrouter:web_search' }, LOOKUP], 'auto'],
      [undefined, [{ type: 'openrouter:web_search' }], undefined],
    ]);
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
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { request, seen } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:stall]' });
    const call = chatOpenRouter(request);
    await until(() => seen.deltas.length > 0 && seen.deltas.includes('This '), 'the first text');
    await vi.advanceTimersByTimeAsync(120_000);
    await expect(call).resolves.toBe('Hello from the fake OpenRouter. This');
    expect(seen.stats!.stalled).toBe(true);
    expect(seen.trace!.ended).toBe('stall');
  });

  it('a silent route with no text fails with the stall text naming the model', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { request } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:silence]' });
    const call = chatOpenRouter(request).catch((e: Error) => e.message);
    await until(async () => (await chatLog(openrouter)).length === 1, 'the request');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(await call).toBe(
      "OpenRouter's GLM 5.2 route sent nothing for 120s, so the request was given up on. The model may still have been thinking — try again, and if it keeps happening that model route is running slow.",
    );
  });

  it.each([
    ['[fake:401]', 'OpenRouter API key was rejected (401). Check Settings.'],
    ['[fake:500]', 'OpenRouter API error 500: <html><body><h1>500 Internal Server Error</h1></body></html>'],
    ['[fake:404]', 'OpenRouter won\'t route to the pinned host "z-ai" for this model (404: no endpoints found). Open the model picker → Compare and pin a different host, or pick Auto. The model itself is fine.'],
  ])('%s fails with its text', async (marker, text) => {
    const { request } = observed({ model: 'z-ai/glm-5.2', text: `hi ${marker}`, orProviderSort: 'default' });
    await expect(chatOpenRouter(request)).rejects.toThrow(text);
  });

  it('a socket dropped mid-stream fails naming the provider; cancelling during the back-off ends at once', async () => {
    const { request } = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:drop]' });
    await expect(chatOpenRouter(request)).rejects.toThrow(/^OpenRouter dropped the connection mid-reply/);

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const controller = new AbortController();
    const waiting = observed({ model: 'z-ai/glm-5.2', text: 'hi [fake:429 retry-after=5]', signal: controller.signal });
    const call = chatOpenRouter(waiting.request).catch((e: Error) => e.name);
    await until(async () => (await chatLog(openrouter)).length >= 2, 'the 429');
    controller.abort();
    expect(await call).toBe('AbortError');
    expect(waiting.seen.trace!.ended).toBe('abort');
  });
});

describe('Routeway and Venice against the fakes', () => {
  it('Routeway: @online model, reasoning_effort, no routing object, and its own error texts', async () => {
    const { request } = observed({ model: 'glm-5.3-flash-uncensored', text: 'hi', webSearch: 'on', thinkingLevel: 'off', maxTokens: 500 });
    await chatOpenRouter(request);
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
