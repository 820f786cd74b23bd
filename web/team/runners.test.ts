// @vitest-environment node
// The team runners against the fake OpenRouter, reading what it was sent.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { until, useFakeProviders, type LoggedRequest } from '../providers/test-fakes';
import { TEST_SETTINGS, modelCalls } from '../chat/test-store';
import { afterStall } from './test-stall';
import { teamCallOver } from './team-call';
import { runTurbo } from './turbo-runner';
import { runSmartValue } from './value-runner';
import { runSmart } from './smart-runner';
import { runCallIn } from './call-in-runner';
import { DEFAULT_SMART_CONFIG } from './swarm-config';
import { CALL_IN_SYSTEM } from './call-in';
import { ANALYSIS_NOT_JSON, MALFORMED_ANALYSIS } from './run-parsers';
import { SMART_TEXTS } from './smart-rules';

const SMART_PANEL_FAILED = SMART_TEXTS.panelFailed;
import type { TurboRun } from './turbo-rules';
import type { Clock } from './team-call';

const { openrouter } = useFakeProviders('openrouter');
// The default sort: a run's own pin must hold under it.
const settings = { ...TEST_SETTINGS, orProviderSort: 'default' };
const call = teamCallOver((request) => modelCalls.streamChatCompletion(settings, request));
const chats = async () => (await openrouter.log('/api/v1/chat/completions')).map((r: LoggedRequest) => r.body as Record<string, any>);
const held = async () => ((await (await fetch(`${openrouter.base}/__held`)).json()) as { held: number }).held;
const release = () => fetch(`${openrouter.base}/__release`, { method: 'POST' });
afterEach(() => void vi.useRealTimers());

/** A clock whose timers fire only when the test says. */
function manualClock() {
  const timers: { ms: number; fn: () => void }[] = [];
  const clock: Clock = { now: () => 0, after: (ms, fn) => (timers.push({ ms, fn }), () => undefined) };
  return { clock, timers };
}

describe('turbo', () => {
  const turbo = (signal: AbortSignal, progress: TurboRun[] = [], context = '{}') =>
    runTurbo({ goal: 'Write three parts', context, workers: 3, model: 'z-ai/glm-5.3', host: 'StreamLake', signal, call, onProgress: (r) => progress.push(r) });

  it('sends every writer before any answer, pinned hard to one host; empty and cut-off writers are marked in their slots', async () => {
    await openrouter.configure({ rules: [
      { user: 'portion 1 of 3', text: '## One\n\nFirst part.', hold: true },
      { user: 'portion 2 of 3', text: '   ', hold: true },
      { user: 'portion 3 of 3', text: 'Third part, cut', finish: 'length', hold: true },
    ] });
    const progress: TurboRun[] = [];
    const running = turbo(new AbortController().signal, progress);
    await until(async () => (await held()) === 3, 'three held writers');
    expect(progress).toEqual([]);
    const sent = await chats();
    expect(sent).toHaveLength(3);
    for (const body of sent) {
      expect(body.provider).toEqual({ order: ['StreamLake'], allow_fallbacks: false, data_collection: 'deny', max_price: { prompt: 1.5, completion: 5, request: 0 }, require_parameters: true, only: ['StreamLake'] });
      expect(body).toMatchObject({ model: 'z-ai/glm-5.3', max_tokens: 2048, reasoning: { effort: 'low' } });
    }
    await release();
    const run = await running;
    expect(progress).toHaveLength(3);
    expect(run.text).toBe([
      '## One\n\nFirst part.',
      '### Section 2\n\nCould not finish: Empty answer',
      'Third part, cut\n\n*Incomplete: Output limit reached; answer incomplete*',
    ].join('\n\n---\n\n'));
    expect(run.note).toBe('1/3 sections finished · Low reasoning · No checker');
    expect(run.sections.map((s) => s.state)).toEqual(['done', 'failed', 'failed']);
  });

  it('a stop ends every unfinished writer as stopped by the user', async () => {
    await openrouter.configure({ rules: [{ system: 'assigned portion', text: 'never', hold: true }] });
    const stop = new AbortController();
    const running = turbo(stop.signal);
    await until(async () => (await held()) === 3, 'three held writers');
    stop.abort();
    const run = await running;
    expect(run.sections.map((s) => s.error)).toEqual(['Stopped by you', 'Stopped by you', 'Stopped by you']);
    expect(run.text).toContain('### Section 1\n\nCould not finish: Stopped by you');
    await release();
  });

  it('writers whose streams end with neither a finish reason nor [DONE] are not finished', async () => {
    const run = await runTurbo({ goal: 'Write three parts [fake:unterminated]', context: '{}', workers: 3, model: 'z-ai/glm-5.3', host: 'StreamLake', signal: new AbortController().signal, call, onProgress: () => undefined });
    expect(run.sections.map((s) => [s.state, s.error])).toEqual(Array(3).fill(['failed', 'Stream ended early; answer incomplete']));
    expect(run.note).toBe('0/3 sections finished · Low reasoning · No checker');
    expect(run.text).toMatch(/\n\n\*Incomplete: Stream ended early; answer incomplete\*$/);
  });

  it('each writer has 90 s; a held one is then timed out while the finished ones stand', async () => {
    await openrouter.configure({ rules: [{ user: 'portion 2 of 3', text: 'never', hold: true }, { system: 'assigned portion', text: '## Done' }] });
    const { clock, timers } = manualClock();
    const progress: TurboRun[] = [];
    const running = runTurbo({ goal: 'g', context: '{}', workers: 3, model: 'z-ai/glm-5.3', host: 'StreamLake', signal: new AbortController().signal, call, clock, onProgress: (r) => progress.push(r) });
    await until(() => progress.length === 2, 'the two free writers');
    expect(timers.map((t) => t.ms)).toEqual([90_000, 90_000, 90_000]);
    timers.forEach((t) => t.fn());
    const run = await running;
    expect(run.sections.map((s) => s.error)).toEqual([undefined, 'Writer timed out', undefined]);
    expect(run.text).toContain('### Section 2\n\nCould not finish: Writer timed out');
    await release();
  });

  it('a chat too large for the budget is refused before any request', async () => {
    await expect(turbo(new AbortController().signal, [], 'x'.repeat(12_000))).rejects.toThrow('Turbo needs more than its $0.10 preview budget for this context. Shorten the chat or use Standard.');
    expect(await chats()).toEqual([]);
  });
});

describe('smart value and smart', () => {
  it('a checker verdict that passes with failures ends the run not passed, after plan, work and check', async () => {
    await openrouter.configure({ rules: [
      { system: 'concise planner', text: 'the plan' },
      { system: 'Write the requested final answer', text: 'the answer' },
      { system: 'Independently review', text: '{"pass":true,"failures":["x"]}' },
    ] });
    const phases: string[] = [];
    const run = await runSmartValue({ goal: 'Do it', context: '{}', signal: new AbortController().signal, call, onProgress: (p) => phases.push(p) });
    expect(run).toMatchObject({ text: 'the answer', passed: false, note: 'Checker returned an invalid verdict.' });
    expect(phases).toEqual(['plan', 'work', 'check']);
    const sent = await chats();
    expect(sent.map((b) => b.model)).toEqual(['z-ai/glm-5.3', 'z-ai/glm-5.3-flash', 'z-ai/glm-5.3-flash']);
    expect(sent[0].provider).toMatchObject({ order: ['z-ai/fp8'], allow_fallbacks: false, max_price: { prompt: 1.5, completion: 5, request: 0 } });
    expect(JSON.parse(sent[2].messages[1].content)).toEqual({ conversation: '{}', request: 'Do it', plan: 'the plan', answer: 'the answer' });
  });

  it('a failed check gets one revision and a recheck; a cut-off revision stops the run with its phase named', async () => {
    await openrouter.configure({ rules: [
      { system: 'concise planner', text: 'plan' },
      { system: 'Write the requested final answer', text: 'draft', times: 1 },
      { system: 'Write the requested final answer', text: 'revised but cut', finish: 'length' },
      { system: 'Independently review', text: '```json\n{"pass":false,"failures":["sum wrong"]}\n```' },
    ] });
    const run = await runSmartValue({ goal: 'g', context: '{}', signal: new AbortController().signal, call, onProgress: () => undefined });
    expect(run).toMatchObject({ passed: false, note: 'revise reached its output limit; the result is incomplete.', text: 'draft' });
    expect(run.receipts.map((r) => r.phase)).toEqual(['plan', 'work', 'check', 'revise']);
    expect(JSON.parse((await chats())[3].messages[1].content)).toMatchObject({ answer: 'draft', failures: ['sum wrong'] });
  });

  it.each([
    ['ends with neither a finish reason nor [DONE]', '[fake:unterminated]', 'plan ended before it finished; the result is incomplete.'],
    ['stalls', '[fake:stall]', 'plan stalled and was given up on; the result is incomplete.'],
  ])('a value plan that %s stops the run with that ending, not an output limit', async (_, marker, note) => {
    if (marker === '[fake:stall]') vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const running = runSmartValue({ goal: `Do it ${marker}`, context: '{}', signal: new AbortController().signal, call, clock: manualClock().clock, onProgress: () => undefined });
    const run = marker === '[fake:stall]' ? await afterStall(openrouter, running) : await running;
    expect(run).toMatchObject({ passed: false, note });
    expect(run.receipts.map((r) => r.phase)).toEqual(['plan']);
  });

  it.each([
    ['ends with neither a finish reason nor [DONE]', '[fake:unterminated]', 'panel ended before it finished.'],
    ['stalls', '[fake:stall]', 'panel stalled and was given up on.'],
  ])('smart panel answers whose streams %s fail their receipts and the run', async (_, marker, error) => {
    if (marker === '[fake:stall]') vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const running = runSmart({ config: { ...DEFAULT_SMART_CONFIG }, goal: `q ${marker}`, context: '{}', signal: new AbortController().signal, call, clock: manualClock().clock, onProgress: () => undefined });
    const run = marker === '[fake:stall]' ? await afterStall(openrouter, running, 3) : await running;
    expect(run).toMatchObject({ complete: false, note: SMART_PANEL_FAILED });
    expect(run.receipts.map((r) => [r.status, r.error])).toEqual(Array(3).fill(['failed', error]));
  });

  it('one failed panel answer of three stops smart before the comparison', async () => {
    await openrouter.configure({ rules: [{ system: 'Independently answer', model: 'deepseek/deepseek-v4.1-flash', text: '' }, { system: 'Independently answer', text: 'an answer' }] });
    const run = await runSmart({ config: { ...DEFAULT_SMART_CONFIG }, goal: 'q', context: '{}', signal: new AbortController().signal, call, onProgress: () => undefined });
    expect(run).toMatchObject({ complete: false, note: SMART_PANEL_FAILED, text: '' });
    expect(run.receipts.map((r) => [r.model, r.status])).toEqual(DEFAULT_SMART_CONFIG.panel.map((m) => [m, m === 'deepseek/deepseek-v4.1-flash' ? 'failed' : 'complete']));
    expect(await chats()).toHaveLength(3);
  });

  it('a comparison in plain text is told in the user\'s words, without the parser\'s', async () => {
    await openrouter.configure({ rules: [{ system: 'Independently answer', text: 'p' }, { system: 'Compare the independent', text: 'Here is my comparison: all three agree.' }] });
    const run = await runSmart({ config: { ...DEFAULT_SMART_CONFIG }, goal: 'q', context: '{}', signal: new AbortController().signal, call, onProgress: () => undefined });
    expect(run.complete).toBe(false);
    expect(run.note).toBe(ANALYSIS_NOT_JSON);
    expect(await chats()).toHaveLength(4);
  });

  it('smart with a six-key comparison ends incomplete after exactly four requests, the panel kept', async () => {
    const six = JSON.stringify({ consensus: [], contradictions: [], coverageGaps: [], uniqueInsights: [], blindSpots: [], winner: ['P1'] });
    await openrouter.configure({ rules: [{ system: 'Independently answer', text: 'a panel answer' }, { system: 'Compare the independent', text: six }] });
    const run = await runSmart({ config: { ...DEFAULT_SMART_CONFIG }, goal: 'q', context: '{}', signal: new AbortController().signal, call, onProgress: () => undefined });
    expect(run).toMatchObject({ complete: false, note: MALFORMED_ANALYSIS, text: '' });
    expect(run.receipts.map((r) => [r.phase, r.status])).toEqual([['panel', 'complete'], ['panel', 'complete'], ['panel', 'complete'], ['compare', 'complete']]);
    const sent = await chats();
    expect(sent).toHaveLength(4);
    expect(sent.slice(0, 3).map((b) => b.model).sort()).toEqual([...DEFAULT_SMART_CONFIG.panel].sort());
    expect(JSON.parse(sent[3].messages[1].content).panel.map((p: { id: string }) => p.id)).toEqual(['P1', 'P2', 'P3']);
  });

  it('smart streams its final answer and completes', async () => {
    const ok = JSON.stringify({ consensus: ['all agree'], contradictions: [], coverageGaps: [], uniqueInsights: [], blindSpots: [] });
    await openrouter.configure({ rules: [{ system: 'Independently answer', text: 'p' }, { system: 'Compare the independent', text: ok }, { system: 'Write one coherent final answer', text: 'The final answer in words.' }] });
    const deltas: string[] = [];
    const run = await runSmart({ config: { ...DEFAULT_SMART_CONFIG }, goal: 'q', context: '{}', signal: new AbortController().signal, call, onProgress: () => undefined, onDelta: (t) => deltas.push(t) });
    expect(run).toMatchObject({ complete: true, text: 'The final answer in words.', analysis: { consensus: ['all agree'] } });
    expect(deltas.length).toBeGreaterThan(1);
    expect(deltas.at(-1)).toBe('The final answer in words.');
  });
});

describe('call in', () => {
  const packet = (question: string) => ({ model: 'z-ai/glm-5.3', system: CALL_IN_SYSTEM, user: JSON.stringify({ question, context: '' }) });
  it('a cut-off answer carries the output-limit note; a stopped one keeps what arrived', async () => {
    await openrouter.configure({ rules: [{ user: 'long one', text: 'Half an answer', finish: 'length' }] });
    const cut = await runCallIn({ packet: packet('long one'), signal: new AbortController().signal, call, onText: () => undefined });
    expect(cut.text).toBe('Half an answer\n\n[The specialist provider reached its output limit.]');
    const stop = new AbortController();
    const seen: string[] = [];
    const running = runCallIn({ packet: packet('[fake:hold]'), signal: stop.signal, call, onText: (t) => seen.push(t) });
    await until(async () => (await held()) === 1, 'the held answer');
    await until(() => seen.length > 0, 'some text');
    stop.abort();
    const stopped = await running;
    expect(stopped.text).toMatch(/^\S[\s\S]*\n\n\[Advanced Call In stopped\. Any partial answer is incomplete\.\]$/);
    expect(stopped.error).toBe('Advanced Call In stopped. Any partial answer is incomplete.');
    await release();
    const sent = await chats();
    expect(sent[0].messages.map((m: { role: string }) => m.role)).toEqual(['system', 'user']);
  });

  it.each([
    ['ends with neither a finish reason nor [DONE]', '[fake:unterminated]', "[The specialist's stream ended before it finished; the answer is incomplete.]"],
    ['stalls', '[fake:stall]', "[The specialist's stream stalled and was given up on; the answer is incomplete.]"],
  ])('an answer whose stream %s says so, not that it reached its output limit', async (_, marker, note) => {
    if (marker === '[fake:stall]') vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const running = runCallIn({ packet: packet(`q ${marker}`), signal: new AbortController().signal, call, onText: () => undefined });
    const result = marker === '[fake:stall]' ? await afterStall(openrouter, running) : await running;
    expect(result.text.endsWith(`\n\n${note}`)).toBe(true);
    expect(result.text).not.toContain('output limit');
  });

  it('an empty answer fails with the specialist text alone', async () => {
    await openrouter.configure({ rules: [{ user: 'q', text: '' }] });
    expect((await runCallIn({ packet: packet('q'), signal: new AbortController().signal, call, onText: () => undefined })).text).toBe('Advanced Call In failed: The specialist returned no answer.');
  });
});
