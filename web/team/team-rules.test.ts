// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { swarmConfig, turboWriterCount } from './swarm-config';
import { reserveUsd, spentUsd } from './reservation';
import { runContext } from './run-context';
import {
  TURBO_DEFAULT_PRICE, TURBO_WRITER_SYSTEM, sortHostsByCacheRead, turboIssues, turboMeta, turboReserveUsd, turboSectionsText, turboWriterPrompts, type TurboSection,
} from './turbo-rules';
import { ANALYSIS_NOT_JSON, INVALID_VERDICT, MALFORMED_ANALYSIS, parseReviewVerdict, parseSmartAnalysis, parseTurboAdvice } from './run-parsers';
import { smartConfigProblem, smartRunSummary, smartStops, valueRunSummary, valueStops, VALUE_TEXTS } from './smart-rules';
import type { StreamStats } from '../providers/stream-reader';

const stats = (s: Partial<StreamStats>): StreamStats => ({ totalMs: 0, thinkingMs: 0, maxGapMs: 0, bytesReceived: 0, truncated: false, toolCallCount: 0, ...s });

describe('swarm settings', () => {
  it.each([[12, 3], [6, 6], [24, 3], [6.4, 6], ['x', 3], [2, 3]])('stored workers %s run %s writers', (workers, n) => {
    expect(turboWriterCount(swarmConfig({ swarm: { mode: 'turbo', turbo: { workers } } }).turbo)).toBe(n);
  });

  it('normalises: no field, switched-off modes, clamps, missing smart members', () => {
    expect(swarmConfig({})).toEqual({ mode: null, turbo: { model: '', host: '', workers: 12 } });
    expect(swarmConfig({ swarm: { mode: 'custom', custom: { presets: [] } } })).toMatchObject({ mode: null, custom: { presets: [] } });
    expect(swarmConfig({ swarm: { mode: 'multi-role' } }).mode).toBeNull();
    expect(swarmConfig({ swarm: { mode: 'value', turbo: { workers: 99, model: 'm', host: 'h' } } })).toMatchObject({ mode: 'value', turbo: { model: 'm', host: 'h', workers: 24 } });
    expect(swarmConfig({ swarm: { turbo: { workers: 1 } } }).turbo.workers).toBe(2);
    expect(swarmConfig({ swarm: { smart: { panel: ['a/x'] } } }).smart).toEqual({ panel: ['a/x', 'deepseek/deepseek-v4.1-flash', 'z-ai/glm-5.3'], synthesizer: 'z-ai/glm-5.3' });
    expect(swarmConfig({ swarm: { mode: 'turbo' } }).smart).toBeUndefined();
  });
});

describe('cost reservation and budgets', () => {
  const userOf = (bytes: number) => 'x'.repeat(bytes - new TextEncoder().encode(TURBO_WRITER_SYSTEM).length);
  it('three writers at the default price fit at 11,299 bytes each and not at 11,300', () => {
    expect(turboReserveUsd([1, 2, 3].map(() => userOf(11_299)), TURBO_DEFAULT_PRICE)).toBeLessThanOrEqual(0.1);
    expect(turboReserveUsd([1, 2, 3].map(() => userOf(11_300)), TURBO_DEFAULT_PRICE)).toBeGreaterThan(0.1);
  });

  it('counts UTF-8 bytes, and spent uses a reported charge or else the reservation', () => {
    expect(reserveUsd('é', '', 0, { prompt: 1, completion: 0, request: 0 })).toBeCloseTo((2 + 4096) / 1e6, 12);
    expect(spentUsd([{ reserveUsd: 0.5, stats: stats({ costUsd: 0.01 }) }, { reserveUsd: 0.02 }])).toBeCloseTo(0.03, 12);
  });

  it.each([
    [valueStops, 0.05, 0.05, true], [valueStops, 0.05, 0.0499, false],
    [smartStops, 0.125, 0.125, false], [smartStops, 0.125, 0.1251, true],
  ])('%o at spent %s + reserve %s stops: %s', (stops, spent, reserve, expected) => {
    expect(stops(spent, reserve)).toBe(expected);
  });
});

describe('run context', () => {
  it('carries preferences, the on segments, the summary without excluded lines, and only visible turns', () => {
    const chat = {
      summary: 'keep\ndrop\nalso', summaryExcluded: [1],
      customPromptSegments: [{ on: true, content: 'be brief' }, { on: false, content: 'off' }],
      messages: [
        { id: '1', role: 'user' as const, content: 'hi', attachmentsText: 'doc' },
        { id: '2', role: 'assistant' as const, content: 'gone', deleted: true as const },
        { id: '3', role: 'assistant' as const, content: 'ping', ping: true as const },
        { id: '4', role: 'system' as const, content: 'sys' },
        { id: '5', role: 'assistant' as const, content: 'hello' },
      ],
    };
    expect(JSON.parse(runContext({ systemPrompt: 'P', systemPromptOn: true }, chat))).toEqual({
      preferences: 'P', chatInstructions: ['be brief'], summary: 'keep\nalso',
      messages: [{ role: 'user', content: 'hi', attachments: 'doc' }, { role: 'assistant', content: 'hello', attachments: '' }],
    });
    expect(JSON.parse(runContext({ systemPrompt: 'P', systemPromptOn: false }, { messages: [] })).preferences).toBe('');
  });
});

describe('turbo texts', () => {
  it('writer prompts carry the same briefing, the division and the assignment', () => {
    const [first, , third] = turboWriterPrompts('goal', '{"c":1}', 3);
    const lines = third.split('\n');
    expect(JSON.parse(lines[0])).toEqual({ conversation: '{"c":1}', request: 'goal' });
    expect(lines[1]).toMatch(/^Divide the requested output into three ordered/);
    expect(lines[2]).toBe('Assigned: portion 3 of 3. Write only this portion.');
    expect(first.split('\n').slice(0, 2)).toEqual(lines.slice(0, 2));
    expect(turboWriterPrompts('g', 'c', 6)[5]).toMatch(/six ordered portions[\s\S]*portion 6 of 6/);
  });

  const section = (worker: number, s: Partial<TurboSection>): TurboSection => ({ worker, text: '', state: 'done', ms: 100, ...s });
  it('merges sections in writer order with their failure marks', () => {
    const text = turboSectionsText([
      section(2, { state: 'failed', text: 'partial', error: 'Output limit reached; answer incomplete' }),
      section(0, { text: '## One' }),
      section(1, { state: 'failed', error: 'Empty answer' }),
      section(3, { state: 'waiting' }),
      section(4, { state: 'failed' }),
    ]);
    expect(text).toBe([
      '## One',
      '### Section 2\n\nCould not finish: Empty answer',
      'partial\n\n*Incomplete: Output limit reached; answer incomplete*',
      '### Section 4\n\nWriting…',
      '### Section 5\n\nCould not finish: request failed',
    ].join('\n\n---\n\n'));
  });

  it('the meta line sums usage and cost only when every section reported them', () => {
    const full = [section(0, { stats: stats({ promptTokens: 1000, completionTokens: 20, reasoningTokens: 5, costUsd: 0.001 }) }), section(1, { stats: stats({ promptTokens: 1000, completionTokens: 30, costUsd: 0.002 }) })];
    expect(turboMeta({ note: '2/2 sections finished · Low reasoning · No checker', sections: full, ms: 1234 }))
      .toBe(`2/2 sections finished · Low reasoning · No checker · 1.2s · ${(2000).toLocaleString()} in · 50 out · 5 reasoning · $0.00300`);
    expect(turboMeta({ note: 'n', sections: [full[0], section(1, { state: 'failed' })], ms: 50 })).toBe('n · 0.1s · Usage incomplete · Cost unavailable');
  });

  it.each([
    [{ model: '', host: '' }, undefined, [['model', true, /^Pick the model/]]],
    [{ model: 'gemma-4-uncensored', host: '' }, undefined, [['model', false, /Venice model/]]],
    [{ model: 'z-ai/glm-5.3', host: '' }, undefined, [['host', true, /^Pin a host/]]],
    [{ model: 'z-ai/glm-5.3', host: 'Gone' }, [{ provider: 'StreamLake', cacheReadUsdPerM: 0.1 }], [['host', true, /^"Gone" no longer serves this model\. .*quietly reroute\.$/]]],
    [{ model: 'z-ai/glm-5.3', host: 'DeepInfra' }, [{ provider: 'DeepInfra', inUsdPerM: 1 }], [['host', false, /does not publish a cache-read price/]]],
    [{ model: 'z-ai/glm-5.3', host: 'StreamLake' }, [{ provider: 'StreamLake', cacheReadUsdPerM: 0.1 }], []],
    [{ model: 'z-ai/glm-5.3', host: 'Anything' }, undefined, []],
  ])('turboIssues %#', (turbo, hosts, expected) => {
    expect(turboIssues(turbo, hosts).map((i) => [i.field, i.blocking, i.text])).toEqual(expected.map(([f, b, re]) => [f, b, expect.stringMatching(re as RegExp)]));
  });

  it('hosts sort by cache-read price, then input price; hosts without one after', () => {
    const order = sortHostsByCacheRead([
      { provider: 'none-dear', inUsdPerM: 2 }, { provider: 'cache-b', cacheReadUsdPerM: 0.1, inUsdPerM: 2 },
      { provider: 'none-cheap' }, { provider: 'cache-a', cacheReadUsdPerM: 0.1, inUsdPerM: 1 }, { provider: 'cache-0', cacheReadUsdPerM: 0.05, inUsdPerM: 9 },
    ]).map((h) => h.provider);
    expect(order).toEqual(['cache-0', 'cache-a', 'cache-b', 'none-cheap', 'none-dear']);
  });
});

describe('parsers', () => {
  it.each([
    ['```json\n{"pass":false,"failures":["bad sum"]}\n```', { pass: false, failures: ['bad sum'] }],
    ['{"pass":true,"failures":[]}', { pass: true, failures: [] }],
    ['{"pass":true,"failures":["x"]}', INVALID_VERDICT],
    ['{"pass":"yes","failures":[]}', INVALID_VERDICT],
    ['{"pass":false,"failures":[1]}', INVALID_VERDICT],
    ['looks fine', INVALID_VERDICT],
  ])('verdict %#', (text, expected) => {
    if (typeof expected === 'string') expect(() => parseReviewVerdict(text)).toThrow(expected);
    else expect(parseReviewVerdict(text)).toEqual(expected);
  });

  const analysis = { consensus: ['P1 and P2 agree'], contradictions: [], coverageGaps: [], uniqueInsights: ['P3'], blindSpots: [] };
  it.each([
    ['fenced', '```\n' + JSON.stringify(analysis) + '\n```', analysis],
    ['a sixth key', JSON.stringify({ ...analysis, verdict: [] }), MALFORMED_ANALYSIS],
    ['a missing key', JSON.stringify({ ...analysis, blindSpots: undefined }), MALFORMED_ANALYSIS],
    ['21 items', JSON.stringify({ ...analysis, consensus: Array.from({ length: 21 }, (_, i) => `c${i}`) }), MALFORMED_ANALYSIS],
    ['20 items', JSON.stringify({ ...analysis, consensus: Array.from({ length: 20 }, (_, i) => `c${i}`) }), 'ok'],
    ['a blank item', JSON.stringify({ ...analysis, contradictions: [' '] }), MALFORMED_ANALYSIS],
    ['not JSON', 'The answers agree.', ANALYSIS_NOT_JSON],
  ])('comparison: %s', (_, text, expected) => {
    if (expected === 'ok') expect(parseSmartAnalysis(text).consensus).toHaveLength(20);
    else if (typeof expected === 'object' && !(expected instanceof RegExp)) expect(parseSmartAnalysis(text)).toEqual(expected);
    else expect(() => parseSmartAnalysis(text)).toThrow(new Error(expected as string));
  });

  it.each([
    ['{"workers":6,"reason":"Many separate parts.","warning":null}', { workers: 6, reason: 'Many separate parts.' }],
    ['```json\n{"workers":3,"reason":"Short.","warning":"short"}\n```', { workers: 3, reason: 'Short.', warning: 'short' }],
    ['{"workers":3,"reason":"one two three four five six seven eight nine ten eleven twelve"}', { workers: 3, reason: 'one two three four five six seven eight nine ten eleven twelve' }],
    ['{"workers":3,"reason":"one two three four five six seven eight nine ten eleven twelve thirteen"}', undefined],
    ['{"workers":3,"reason":"ok","extra":1}', undefined],
    ['{"workers":4,"reason":"ok"}', undefined],
    ['{"workers":3,"reason":" "}', undefined],
    ['{"workers":3,"reason":"ok","warning":"slow"}', undefined],
    ['three', undefined],
  ])('turbo advice %#', (text, expected) => expect(parseTurboAdvice(text)).toEqual(expected));
});

describe('smart rules and summaries', () => {
  it.each([
    [['z-ai/glm-5.3', 'z-ai/glm-5.3', 'deepseek/deepseek-v4.1-flash'], 'z-ai/glm-5.3', 'Choose three different panel models.'],
    [['openrouter/auto', 'z-ai/glm-5.3', 'deepseek/deepseek-v4.1-flash'], 'z-ai/glm-5.3', /not a router alias/],
    [['z-ai/glm-5.3-flash', 'z-ai/glm-5.3', 'deepseek/deepseek-v4.1-flash'], 'gemma-4-uncensored', /not a router alias/],
    [['z-ai/glm-5.3-flash', 'z-ai/glm-5.3', 'deepseek/deepseek-v4.1-flash'], 'z-ai/glm-5.3', null],
  ])('smartConfigProblem %#', (panel, synthesizer, expected) => {
    const problem = smartConfigProblem({ panel: panel as [string, string, string], synthesizer });
    if (expected instanceof RegExp) expect(problem).toMatch(expected);
    else expect(problem).toBe(expected);
  });

  const r = (phase: 'plan' | 'work' | 'check', s?: Partial<StreamStats>) => ({ phase, model: 'm', reserveUsd: 0.01, ...(s ? { stats: stats(s) } : {}) });
  it('the value summary counts made calls, the token split and the charges', () => {
    expect(valueRunSummary({ note: 'Passed model review', receipts: [r('plan', { promptTokens: 100, completionTokens: 100, costUsd: 0.001 }), r('work', { promptTokens: 500, completionTokens: 400, costUsd: 0.0002 })] }))
      .toBe('Value · Passed model review · 2 calls · GLM 5.3: 200 tokens · Flash: 900 tokens · 1:4.5 · $0.00120');
    // The refused receipt is not a call: one call, counted once.
    expect(valueRunSummary({ note: VALUE_TEXTS.budget, receipts: [r('plan', { promptTokens: 1, completionTokens: 1 }), r('work')] }))
      .toBe(`Value · ${VALUE_TEXTS.budget} · 1 call · GLM 5.3: 2 tokens · Flash: 0 tokens · 1:0.0 · $0.00000 reported; some charges unknown`);
    expect(valueRunSummary({ note: 'x', receipts: [r('plan', { costUsd: 0.01 })] })).toBe('Value · x · 1 call · Token totals unavailable · $0.01000');
  });

  it('the smart summary', () => {
    const receipt = (costUsd?: number) => ({ phase: 'panel' as const, model: 'm', reserveUsd: 0, text: '', status: 'complete' as const, stats: stats({ costUsd }) });
    expect(smartRunSummary({ complete: true, receipts: [receipt(0.001), receipt(0.002)], ms: 2500 })).toBe('Smart · complete · 2 calls · 2.5s · $0.00300');
    expect(smartRunSummary({ complete: false, receipts: [receipt(0.001), receipt()], ms: 100 })).toBe('Smart · incomplete · 2 calls · 0.1s · $0.00100 reported; some charges unknown');
  });
});

describe('runs a closed window left behind', () => {
  it('a Turbo placeholder shows its waiting sections as interrupted; a tester reply left streaming becomes an error', async () => {
    const { interruptedFields } = await import('./interrupted-runs');
    const sections: TurboSection[] = [{ worker: 0, text: '## A', state: 'done', ms: 5 }, { worker: 1, text: '', state: 'waiting', ms: 0 }];
    const placeholder = { id: 'r', role: 'assistant' as const, content: turboSectionsText(sections), meta: 'Turbo · Low reasoning · No checker', turboRun: { text: '', sections, ms: 9, note: 'In progress' } };
    const arena = { models: ['a/x', 'b/y'], hosts: [null, null], contextMode: 'winner', rounds: [{ id: 'r1', prompt: 'p', at: 1, replies: [{ id: 'x', model: 'a/x', text: '', status: 'streaming' }, { id: 'y', model: 'b/y', text: 'ok', status: 'done' }] }] };
    const fields = interruptedFields({ id: 'c', title: 't', mode: 'single', createdAt: 1, updatedAt: 1, messages: [{ id: 'u', role: 'user', content: 'q' }, placeholder], arena });
    const reply = fields!.messages![1];
    expect(reply.content).toBe('## A\n\n---\n\n### Section 2\n\nCould not finish: Interrupted');
    expect(reply.content).not.toContain('Writing…');
    expect((reply.turboRun as { note: string }).note).toBe('1/2 sections finished · Low reasoning · No checker');
    expect((fields!.arena as typeof arena).rounds[0].replies.map((r) => [r.status, (r as { error?: string }).error])).toEqual([['error', 'Interrupted.'], ['done', undefined]]);
    expect(interruptedFields({ id: 'c', title: 't', mode: 'single', createdAt: 1, updatedAt: 1, messages: [{ ...placeholder, ...fields!.messages![1] }] })).toBeUndefined();
  });
});

describe('turbo telemetry', () => {
  it('sums a run when every section reports, and recovers an older run from its meta line', async () => {
    const { telemetryRows, turboTelemetry } = await import('./turbo-telemetry');
    const done = (worker: number, ms: number, s: Partial<StreamStats>): TurboSection => ({ worker, text: 't', state: 'done', ms, stats: stats(s) });
    const t = turboTelemetry({ id: 'r', role: 'assistant', content: '', turboRun: { text: '', note: '', ms: 2000, sections: [done(0, 900, { completionTokens: 100, promptTokens: 10, costUsd: 0.001 }), done(1, 700, { completionTokens: 300, promptTokens: 10, costUsd: 0.002 })] } })!;
    expect(t).toMatchObject({ running: false, done: 2, workers: 2, output: 400, input: 20, firstMs: 700, speed: 200, cache: undefined });
    expect(telemetryRows(t).map((r) => [r.label, r.value])).toEqual([
      ['Writers', '2/2 finished'], ['Total time', '2.0s'], ['Combined speed', '200.0 tok/s'], ['First section', '0.7s'],
      ['Total input', '20'], ['Total output', '400'], ['Cached input', 'Unavailable'], ['Run cost', '$0.00300'],
    ]);
    const waiting = turboTelemetry({ id: 'r', role: 'assistant', content: '', turboRun: { text: '', note: '', ms: 500, sections: [{ worker: 0, text: '', state: 'waiting', ms: 0 }] } })!;
    expect([waiting.running, waiting.speed, telemetryRows(waiting)[0].note]).toEqual([true, undefined, 'Running · sections arrive independently']);
    const older = turboTelemetry({ id: 'o', role: 'assistant', content: '', meta: '2/3 sections finished · Low reasoning · No checker · 4.0s · 1,200 in · 800 out · 50 reasoning · $0.00420' })!;
    expect(older).toMatchObject({ older: true, done: 2, workers: 3, input: 1200, output: 800, reasoning: 50, usd: 0.0042, speed: 200 });
    expect(turboTelemetry({ id: 'x', role: 'assistant', content: '', meta: 'plain' })).toBeUndefined();
  });
});
