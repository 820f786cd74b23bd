import { afterEach, describe, expect, it, vi } from 'vitest';
import { EngineClient, type EngineTransport } from './engine-client';
import { buildEngineSettingsYaml, buildSessionPatchYaml, classifyEngineLine, type EngineLine, type EngineMessage } from './engine-protocol';

/** A transport whose engine is the test: it records what the client sends and speaks lines back. */
function scripted(options: { failSend?: string } = {}) {
  const lines = new Set<(l: EngineLine) => void>();
  const exits = new Set<(code: number | null) => void>();
  const sent: unknown[] = [];
  let stopped = false;
  const transport: EngineTransport = {
    send: async (line) => {
      if (options.failSend) throw new Error(options.failSend);
      sent.push(JSON.parse(line));
    },
    onLine: (l) => (lines.add(l), () => lines.delete(l)),
    onExit: (l) => (exits.add(l), () => exits.delete(l)),
    stop: async () => {
      stopped = true;
    },
  };
  return {
    transport,
    sent,
    stopped: () => stopped,
    out: (value: unknown) => lines.forEach((l) => l({ stream: 'stdout', line: typeof value === 'string' ? value : JSON.stringify(value) })),
    err: (line: string) => lines.forEach((l) => l({ stream: 'stderr', line })),
    exit: (code: number | null) => exits.forEach((l) => l(code)),
    listeners: () => lines.size + exits.size,
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.useRealTimers());

describe('classifyEngineLine', () => {
  it.each<[string, EngineLine, EngineMessage]>([
    ['live event', { stream: 'stderr', line: 'LQLIVE {"type":"ready"}' }, { type: 'live', ev: { type: 'ready' } }],
    ['live prefix without JSON', { stream: 'stderr', line: 'LQLIVE nope' }, { type: 'log', stream: 'stderr', line: 'LQLIVE nope' }],
    ['LQLIVE without the blank', { stream: 'stderr', line: 'LQLIVE{}' }, { type: 'log', stream: 'stderr', line: 'LQLIVE{}' }],
    ['request with id 0', { stream: 'stdout', line: '{"id":0,"method":"x","params":1}' }, { type: 'request', id: 0, method: 'x', params: 1 }],
    ['request with a text id', { stream: 'stdout', line: '{"id":"a","method":"x"}' }, { type: 'request', id: 'a', method: 'x', params: undefined }],
    ['update', { stream: 'stdout', line: '{"method":"session/update","params":{"sessionId":"s"}}' }, { type: 'update', sessionId: 's', update: {} }],
    ['result', { stream: 'stdout', line: '{"id":7,"result":{}}' }, { type: 'result', id: 7, result: {}, error: undefined }],
    ['result with a text id', { stream: 'stdout', line: '{"id":"7","result":{}}' }, { type: 'log', stream: 'stdout', line: '{"id":"7","result":{}}' }],
    ['other notification', { stream: 'stdout', line: '{"method":"other"}' }, { type: 'log', stream: 'stdout', line: '{"method":"other"}' }],
    ['plain text', { stream: 'stdout', line: 'hello' }, { type: 'log', stream: 'stdout', line: 'hello' }],
    ['a list', { stream: 'stdout', line: '[1]' }, { type: 'log', stream: 'stdout', line: '[1]' }],
  ])('%s', (_name, line, message) => {
    expect(classifyEngineLine(line)).toEqual(message);
  });
});

describe('EngineClient', () => {
  it('opens a session with initialize then session/new and prompts with the session id', async () => {
    const e = scripted();
    const client = new EngineClient(e.transport);
    const opened = client.open('/p');
    await flush();
    expect(e.sent).toEqual([
      { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: 1, clientCapabilities: { fs: { readTextFile: false, writeTextFile: false }, terminal: false } } },
    ]);
    e.out({ jsonrpc: '2.0', id: 1, result: { protocolVersion: 1 } });
    await flush();
    expect(e.sent[1]).toEqual({ jsonrpc: '2.0', id: 2, method: 'session/new', params: { cwd: '/p', mcpServers: [] } });
    e.out({ jsonrpc: '2.0', id: 2, result: { sessionId: 's1' } });
    expect(await opened).toBe('s1');
    const prompt = client.prompt('fix it');
    client.cancel();
    await flush();
    expect(e.sent.slice(2)).toEqual([
      { jsonrpc: '2.0', id: 3, method: 'session/prompt', params: { sessionId: 's1', prompt: [{ type: 'text', text: 'fix it' }] } },
      { jsonrpc: '2.0', method: 'session/cancel', params: { sessionId: 's1' } },
    ]);
    e.out({ jsonrpc: '2.0', id: 3, result: { stopReason: 'cancelled' } });
    expect(await prompt).toEqual({ stopReason: 'cancelled' });
    await client.close();
    expect(e.stopped()).toBe(true);
    expect(e.listeners()).toBe(0);
  });

  it('refuses without asking: reject option, else cancelled; other requests get method-not-found', async () => {
    const e = scripted();
    const client = new EngineClient(e.transport);
    const seen: EngineMessage[] = [];
    client.subscribe((m) => seen.push(m));
    const ask = (id: number, kinds: string[] | undefined) =>
      e.out({ jsonrpc: '2.0', id, method: 'session/request_permission', params: { options: kinds?.map((kind, i) => ({ optionId: `o${i}`, kind })) } });
    ask(1, ['allow_once', 'reject_once', 'reject_always']);
    ask(2, ['allow_once', 'allow_always']);
    ask(3, undefined);
    e.out({ jsonrpc: '2.0', id: 4, method: 'fs/read_text_file', params: {} });
    await flush();
    expect(e.sent).toEqual([
      { jsonrpc: '2.0', id: 1, result: { outcome: { outcome: 'selected', optionId: 'o1' } } },
      { jsonrpc: '2.0', id: 2, result: { outcome: { outcome: 'cancelled' } } },
      { jsonrpc: '2.0', id: 3, result: { outcome: { outcome: 'cancelled' } } },
      { jsonrpc: '2.0', id: 4, error: { code: -32601, message: 'Method not found: fs/read_text_file' } },
    ]);
    expect(seen.filter((m) => m.type === 'live')).toHaveLength(3);
    expect(seen[0]).toEqual({ type: 'live', ev: { type: 'decision', key: 'unanswered_permission', verdict: 'refused', why: 'the engine asked the app for permission the session grants did not cover' } });
    expect(seen[1].type).toBe('request');
  });

  it('fails waiting requests when the engine ends, with the code and the last error lines', async () => {
    const e = scripted();
    const client = new EngineClient(e.transport);
    const opened = client.open('/p');
    for (let i = 1; i <= 50; i++) e.err(`err ${i}`);
    e.err('   ');
    e.out('plain stdout text');
    expect(client.stderrTail).toHaveLength(40);
    expect(client.stderrTail[0]).toBe('err 11');
    e.exit(1);
    await expect(opened).rejects.toThrow(`The engine stopped (exit 1).\n${[45, 46, 47, 48, 49, 50].map((n) => `err ${n}`).join('\n')}`);
    await expect(client.request('x', {})).rejects.toThrow('The engine is not running.');

    const quiet = scripted();
    const other = new EngineClient(quiet.transport);
    const waiting = other.request('initialize', {});
    quiet.exit(null);
    await expect(waiting).rejects.toThrow(/^The engine stopped\.$/);
  });

  it('times out with the method and whole seconds; a failed send leaves nothing pending', async () => {
    vi.useFakeTimers();
    const e = scripted();
    const client = new EngineClient(e.transport, { requestTimeoutMs: 90_000 });
    const late = client.request('session/new', {});
    const check = expect(late).rejects.toThrow('The engine did not answer session/new within 90s.');
    await vi.advanceTimersByTimeAsync(90_000);
    await check;

    const broken = scripted({ failSend: 'Could not reach the engine: Broken pipe' });
    const c2 = new EngineClient(broken.transport, { requestTimeoutMs: 1_000 });
    await expect(c2.request('initialize', {})).rejects.toThrow('Could not reach the engine: Broken pipe');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('answers errors with their message or JSON; prompt and cancel need an open session', async () => {
    const e = scripted();
    const client = new EngineClient(e.transport);
    const a = client.request('a', {});
    const b = client.request('b', {});
    e.out({ jsonrpc: '2.0', id: 1, error: { code: 1, message: 'bad' } });
    e.out({ jsonrpc: '2.0', id: 2, error: { code: 2 } });
    await expect(a).rejects.toThrow('bad');
    await expect(b).rejects.toThrow('{"code":2}');
    await expect(client.prompt('x')).rejects.toThrow('No session is open.');
    client.cancel();
    await flush();
    expect(e.sent).toHaveLength(2);
  });
});

describe('setup texts', () => {
  const config = { harnessDir: 'C:\\h\\', projectDir: 'C:\\proj', model: 'a/b', grantedRoots: [] as string[] };

  it('writes settings.yaml naming the key variable, never the key', () => {
    expect(buildEngineSettingsYaml(config, 'https://openrouter.ai/api/v1')).toBe(
      [
        'llm-pi-ai:',
        '  providers:',
        '    lumaro-openrouter:',
        '      displayName: OpenRouter',
        '      apiKeyEnv: OPENROUTER_API_KEY',
        '      api: openai-completions',
        '      baseURL: https://openrouter.ai/api/v1',
        '      models:',
        '        - id: "a/b"',
        '          input: [text]',
        '          contextWindow: 131072',
        '          maxTokens: 16000',
        '',
      ].join('\n'),
    );
  });

  it('writes the session patch with the plug-in path in slashes and JSON strings', () => {
    expect(buildSessionPatchYaml(config)).toBe(
      [
        '- id: acp',
        '  config:',
        '    provider: lumaro-openrouter',
        '    model: "a/b"',
        '- insert:',
        '    - id: lumaro-quarn',
        '      name: "C:/h/lumaro/quarn-plugin/index.js"',
        '      config:',
        '        workspaceRoot: "C:\\\\proj"',
        '        grantedRoots: []',
        '        protectedPaths: [".release"]',
        '        channel: stderr',
        '',
      ].join('\n'),
    );
    expect(buildSessionPatchYaml({ ...config, grantedRoots: ['/a', '/b'] })).toContain('        grantedRoots: ["/a", "/b"]\n');
  });
});
