import { createParser } from 'eventsource-parser';
import { describe, expect, it } from 'vitest';
import { createEventParser, createLineSplitter } from './sse-lines';
import { createStreamReader, settleReply, type Citation, type StreamDialect, type StreamStats } from './stream-reader';
import type { ToolCall } from './tool-calls';

const enc = new TextEncoder();
const data = (v: unknown) => `data: ${JSON.stringify(v)}\n\n`;
const delta = (d: Record<string, unknown>, extra: Record<string, unknown> = {}) => data({ choices: [{ delta: d }], ...extra });

/** Cuts bytes at random offsets, using a seeded generator so failures repeat. */
function rechunk(bytes: Uint8Array, seed: number): Uint8Array[] {
  let s = seed;
  const rand = () => ((s = (s * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  const out: Uint8Array[] = [];
  let pos = 0;
  while (pos < bytes.length) {
    const n = 1 + Math.floor(rand() * 9);
    out.push(bytes.subarray(pos, pos + n));
    pos += n;
  }
  return out;
}

interface Run {
  reply?: string;
  error?: string;
  stats: StreamStats;
  toolCalls: ToolCall[];
  citations: Citation[];
  deltas: string;
}

function run(chunks: Uint8Array[], dialect: StreamDialect, revealThinking = false): Run {
  const splitter = createLineSplitter();
  let deltas = '';
  const reader = createStreamReader({
    dialect,
    providerName: dialect === 'venice' ? 'Venice' : 'OpenRouter',
    revealThinking,
    onDelta: (p) => (deltas += p),
    now: () => 0,
  });
  let bytes = 0;
  try {
    for (const c of chunks) {
      bytes += c.length;
      reader.lines(splitter.push(c));
    }
    const rest = splitter.end();
    if (rest !== undefined) reader.lines([rest]);
    reader.end();
  } catch (e) {
    return { error: (e as Error).message, stats: {} as StreamStats, toolCalls: [], citations: [], deltas };
  }
  const outcome = reader.finish(bytes, false);
  const base = { stats: outcome.stats, toolCalls: outcome.toolCalls, citations: outcome.citations, deltas };
  try {
    return { ...base, reply: settleReply(outcome, { dialect, providerName: 'OpenRouter', revealThinking, modelLabel: 'GLM 5.2' }) };
  } catch (e) {
    return { ...base, error: (e as Error).message };
  }
}

interface Case {
  name: string;
  dialect: StreamDialect;
  body: string;
  reveal?: boolean;
  /** Each data: line also counts on its own, where the standard would drop the whole event. */
  ownLines?: boolean;
  expect: Partial<Omit<Run, 'stats'>> & { stats?: Partial<StreamStats> };
}

const cases: Case[] = [
  {
    name: 'content split inside data: and inside a UTF-8 character, CRLF, comments, [DONE]',
    dialect: 'openrouter-routeway',
    body: ': OPENROUTER PROCESSING\r\n\r\n' + delta({ content: 'Grüße ' }).replace(/\n/g, '\r\n') + delta({ content: '— 漢字 🎉' }) + 'data: [DONE]\n\n',
    expect: { reply: 'Grüße — 漢字 🎉', stats: { keepalives: 1 } },
  },
  {
    name: 'final line without a newline is still parsed',
    dialect: 'venice',
    body: delta({ content: 'Hello' }) + `data: ${JSON.stringify({ choices: [{ delta: { content: ' world' } }] })}`,
    expect: { reply: 'Hello world' },
  },
  {
    name: 'event:/id: lines, empty data: and malformed JSON change nothing',
    dialect: 'openrouter-routeway',
    body: 'event: message\nid: 7\n' + delta({ content: 'a' }) + 'data:\n\ndata: {"choices":[{"delta":\n\n' + delta({ content: 'b' }),
    expect: { reply: 'ab' },
  },
  {
    name: "one event's JSON over two data: lines, LF and CRLF",
    dialect: 'openrouter-routeway',
    body: 'data: {"choices":[{"delta":\ndata: {"content":"joined"}}]}\n\n' + 'data: {"choices":[{"delta":\r\ndata:{"content":" again"}}]}\r\n\r\n',
    expect: { reply: 'joined again' },
  },
  {
    name: 'a malformed data: line does not take the good line after it in the same event along',
    dialect: 'openrouter-routeway',
    ownLines: true,
    body: 'data: {"oops\n' + delta({ content: 'kept' }),
    expect: { reply: 'kept' },
  },
  {
    name: 'lone CR line ends, with a comment',
    dialect: 'venice',
    body: (': ping\n\n' + delta({ content: 'Hello' }) + delta({ content: ' there' }) + 'data: [DONE]\n\n').replace(/\n/g, '\r'),
    expect: { reply: 'Hello there' },
  },
  {
    name: 'an event whose data: lines end the body without a blank line is still read',
    dialect: 'venice',
    body: delta({ content: 'Hi' }) + 'data: {"choices":[{"delta":\ndata: {"content":" you"}}]}',
    expect: { reply: 'Hi you' },
  },
  {
    name: 'OpenRouter: reasoning, tool call over three chunks, usage kept when omitted later, route and kinds',
    dialect: 'openrouter-routeway',
    body:
      delta({ reasoning: 'Let me think.', reasoning_details: [{ type: 'reasoning.text', format: 'unknown' }] }, { id: 'gen-1', model: 'z-ai/glm-5.2', provider: 'StreamLake' }) +
      delta({ content: 'Looking it up.' }, { id: 'gen-2' }) +
      delta({ tool_calls: [{ index: 0, id: 'call_abc', type: 'function', function: { name: 'web_search', arguments: '' } }] }) +
      delta({ tool_calls: [{ index: 0, function: { arguments: '{"query":' } }] }) +
      delta({ tool_calls: [{ index: 0, function: { arguments: '"weather"}' } }] }) +
      data({ choices: [{ delta: {}, finish_reason: 'tool_calls', native_finish_reason: 'tool_use' }], usage: { prompt_tokens: 100, completion_tokens: 20, cost: 0.0012, prompt_tokens_details: { cached_tokens: 40 }, completion_tokens_details: { reasoning_tokens: 5 } } }) +
      data({ choices: [], usage: { completion_tokens: 21 } }),
    expect: {
      reply: 'Looking it up.',
      toolCalls: [{ id: 'call_abc', name: 'web_search', arguments: '{"query":"weather"}' }],
      stats: {
        promptTokens: 100, completionTokens: 21, cachedTokens: 40, reasoningTokens: 5, costUsd: 0.0012,
        generationId: 'gen-1', responseModel: 'z-ai/glm-5.2', providerRoute: 'StreamLake', finishReason: 'tool_calls',
        nativeFinishReason: 'tool_use', reasoningKinds: ['reasoning.text (unknown)'], toolCallCount: 1,
      },
    },
  },
  {
    name: 'Venice overwrites usage and takes cost.usd',
    dialect: 'venice',
    body: delta({ content: 'x' }) + data({ choices: [], usage: { prompt_tokens: 10, completion_tokens: 3 } }) + data({ choices: [], usage: { completion_tokens: 4 }, cost: { usd: 0.5 } }),
    expect: { reply: 'x', stats: { promptTokens: undefined, completionTokens: 4, costUsd: 0.5 } },
  },
  {
    name: 'revealed reasoning is wrapped in think tags, closed at the end when no answer came',
    dialect: 'openrouter-routeway',
    reveal: true,
    body: delta({ reasoning: 'hmm' }) + delta({ content: 'Hi' }) + delta({ reasoning: 'more' }),
    expect: { reply: '<think>hmm</think>Hi<think>more</think>', deltas: '<think>hmm</think>Hi<think>more</think>' },
  },
  {
    name: 'OpenRouter reasoning-only stream answers with the reasoning',
    dialect: 'openrouter-routeway',
    body: delta({ reasoning: ' only thoughts ' }),
    expect: { reply: 'only thoughts' },
  },
  {
    name: 'Venice reasoning-only stream is an empty reply',
    dialect: 'venice',
    body: delta({ reasoning_content: 'only thoughts' }),
    expect: { error: 'The model returned an empty reply — it may have spent its whole token budget on hidden reasoning. Try again; if it persists, pick a different model.' },
  },
  {
    name: 'keep-alives only give the empty-reply error',
    dialect: 'openrouter-routeway',
    body: ': keep-alive\n\n: keep-alive\n\n',
    expect: { error: 'OpenRouter sent an empty reply. No usable text or tool call was received; the cause is unknown.', stats: { keepalives: 2 } },
  },
  {
    name: 'OpenRouter in-band error chunk, message object',
    dialect: 'openrouter-routeway',
    body: delta({ content: 'part' }) + data({ error: { message: 'Provider returned error', code: 502 } }),
    expect: { error: 'OpenRouter reported a stream error: Provider returned error' },
  },
  {
    name: 'OpenRouter in-band error chunk without text',
    dialect: 'openrouter-routeway',
    body: data({ error: { code: 500 } }),
    expect: { error: 'OpenRouter reported a stream error: request failed' },
  },
  {
    name: 'Venice ignores an error field and reads citations in every form',
    dialect: 'venice',
    body:
      data({ error: 'ignored', venice_parameters: { web_search_citations: [{ url: 'https://a.example', title: 'A', date: '2026-01-01' }, 'https://b.example'] }, choices: [{ delta: { content: 'see' } }] }) +
      data({ citations: ['https://a.example'], choices: [{ delta: { venice_parameters: { web_search_citations: ['https://c.example'] } } }] }),
    expect: { reply: 'see', citations: [{ url: 'https://a.example', title: 'A', date: '2026-01-01' }, { url: 'https://b.example' }] },
  },
  {
    name: 'OpenRouter annotations from chunk, message and delta, de-duplicated',
    dialect: 'openrouter-routeway',
    body: data({ choices: [{ delta: { content: 'ok', annotations: [{ type: 'url_citation', url_citation: { url: 'https://x.example', title: 'X' } }] } }] }) +
      data({ choices: [{ message: { annotations: [{ urlCitation: { url: 'https://x.example' } }, { url_citation: { url: 'https://y.example' } }] } }] }),
    expect: { reply: 'ok', citations: [{ url: 'https://x.example', title: 'X' }, { url: 'https://y.example' }] },
  },
  {
    name: 'a final message.tool_calls alone is used; no id gives call_0',
    dialect: 'openrouter-routeway',
    body: data({ choices: [{ message: { tool_calls: [{ function: { name: 'save', arguments: '{}' } }] } }] }),
    expect: { reply: '', toolCalls: [{ id: 'call_0', name: 'save', arguments: '{}' }] },
  },
  {
    name: 'a final message.tool_calls after streamed deltas is ignored',
    dialect: 'venice',
    body:
      delta({ content: null, tool_calls: [{ index: 0, id: 'call_a', function: { name: 'lookup', arguments: '{"q":1}' } }] }) +
      data({ choices: [{ delta: {}, message: { tool_calls: [{ id: 'call_b', function: { name: 'save', arguments: '{}' } }, { id: 'call_c', function: { name: 'more' } }] } }] }),
    expect: { reply: '', toolCalls: [{ id: 'call_a', name: 'lookup', arguments: '{"q":1}' }] },
  },
  {
    name: 'tool-call deltas without index join by their place in each list',
    dialect: 'openrouter-routeway',
    body:
      delta({ content: null, tool_calls: [{ id: 'call_x', type: 'function', function: { name: 'lookup', arguments: '' } }] }) +
      delta({ content: null, tool_calls: [{ function: { arguments: '{"q":' } }] }) +
      delta({ content: null, tool_calls: [{ function: { arguments: '"oslo"}' } }] }),
    expect: { reply: '', toolCalls: [{ id: 'call_x', name: 'lookup', arguments: '{"q":"oslo"}' }] },
  },
  {
    name: 'a role chunk, content beside null reasoning and usage in the last content chunk',
    dialect: 'openrouter-routeway',
    body:
      delta({ role: 'assistant', content: '', reasoning: null }) +
      delta({ content: 'Hi', reasoning: null }) +
      data({ choices: [{ delta: { content: ' there', reasoning: null }, finish_reason: 'stop' }], usage: { prompt_tokens: 7, completion_tokens: 2 } }),
    expect: { reply: 'Hi there', stats: { promptTokens: 7, completionTokens: 2, finishReason: 'stop', thinkingMs: 0 } },
  },
  {
    name: 'a long in-band error is cut to 500 characters',
    dialect: 'openrouter-routeway',
    body: data({ error: { message: `${'e'.repeat(499)}xy tail` } }),
    expect: { error: `OpenRouter reported a stream error: ${'e'.repeat(499)}x` },
  },
  {
    name: 'an in-band error given as text',
    dialect: 'openrouter-routeway',
    body: data({ error: 'Upstream timed out' }),
    expect: { error: 'OpenRouter reported a stream error: Upstream timed out' },
  },
  {
    name: 'finish reason length marks the reply truncated; inline think blocks are removed',
    dialect: 'venice',
    body: delta({ content: '<think>x</think>Answer' }) + data({ choices: [{ delta: {}, finish_reason: 'length' }] }),
    expect: { reply: 'Answer', stats: { truncated: true, finishReason: 'length' } },
  },
];

describe('stream reader over random re-chunkings', () => {
  it.each(cases)('$name', (c) => {
    const bytes = enc.encode(c.body);
    const whole = run([bytes], c.dialect, c.reveal);
    const { stats, ...rest } = c.expect;
    expect(whole).toMatchObject(rest);
    if (stats) for (const [k, v] of Object.entries(stats)) expect(whole.stats[k as keyof StreamStats]).toEqual(v);
    for (let seed = 1; seed <= 40; seed++) {
      const again = run(rechunk(bytes, seed), c.dialect, c.reveal);
      expect(again.reply).toEqual(whole.reply);
      expect(again.error).toEqual(whole.error);
      expect(again.toolCalls).toEqual(whole.toolCalls);
      expect(again.citations).toEqual(whole.citations);
      expect({ ...again.stats, bytesReceived: 0 }).toEqual({ ...whole.stats, bytesReceived: 0 });
    }
    const oneByteAtATime = run(Array.from(bytes, (b) => Uint8Array.of(b)), c.dialect, c.reveal);
    expect(oneByteAtATime.reply).toEqual(whole.reply);
    expect(whole.stats.bytesReceived ?? bytes.length).toBe(bytes.length);
  });
});

describe('event lines against eventsource-parser', () => {
  const parsedOrNothing = (data: string) => {
    try {
      return [JSON.parse(data)];
    } catch {
      return [];
    }
  };
  function ours(chunks: Uint8Array[]): unknown[] {
    const splitter = createLineSplitter();
    const events = createEventParser();
    const out: unknown[] = [];
    const take = (e: unknown) => out.push(e);
    for (const c of chunks) for (const line of splitter.push(c)) events.line(line, take);
    const rest = splitter.end();
    if (rest !== undefined) events.line(rest, take);
    events.end(take);
    return out;
  }
  function reference(body: string): unknown[] {
    const events: unknown[] = [];
    const parser = createParser({ onEvent: (e) => { if (e.data !== '[DONE]') events.push(...parsedOrNothing(e.data)); } });
    parser.feed(body);
    return events;
  }

  it.each(cases.filter((c) => !c.ownLines).map((c) => [c.name, c.body]))('same events: %s', (name, body) => {
    // The standard drops an event the body ends inside of; these streams end theirs.
    const ended = body.endsWith('\n') || body.endsWith('\r') ? body : body + '\n\n';
    const bytes = enc.encode(ended);
    expect(ours([bytes])).toEqual(reference(ended));
    expect(ours(Array.from(bytes, (b) => Uint8Array.of(b))), `${name}, byte by byte`).toEqual(reference(ended));
  });

  it('a data: line that parses is an event as soon as it ends, before its blank line', () => {
    const splitter = createLineSplitter();
    const events = createEventParser();
    const got: unknown[] = [];
    for (const line of splitter.push(enc.encode('data: {"a":1}\r'))) events.line(line, (e) => got.push(e));
    expect(got).toEqual([{ a: 1 }]);
  });
});
