import { describe, expect, it } from 'vitest';
import { analyzeWireTrace } from './wire-summary';
import { browserStorage } from '../storage/testing/test-storage';
import { createWireCallBook } from './wire-call-book';
import { WIRE_TRACE_MAX_CHARS, createWireTrace, type WireRecord, type WireTrace } from './wire-trace';

function clock(start = 1000) {
  let now = start;
  return { now: () => now, set: (t: number) => (now = t) };
}

describe('wire recorder', () => {
  it('masks secret request headers and set-cookie, keeps others, shortens data URLs in bodies', () => {
    const c = clock();
    const rec = createWireTrace('openrouter', 'z-ai/glm-5.2', c.now);
    const picture = `data:image/png;base64,${'A'.repeat(5000)}`;
    rec.send('https://x/chat', {
      headers: new Headers({ Authorization: 'Bearer sk-secret', 'X-Title': 'Lumaro Quarn', Cookie: 'a=b', 'api-key': 'k', 'X-API-Key': 'k2' }),
      body: JSON.stringify({ messages: [{ content: [{ type: 'image_url', image_url: { url: picture } }] }] }),
    });
    c.set(1250);
    rec.headers(200, [['content-type', 'text/event-stream'], ['set-cookie', 'session=abc']]);
    const a = rec.trace().attempts[0];
    expect(a.requestHeaders).toEqual({ authorization: '<redacted>', 'x-title': 'Lumaro Quarn', cookie: '<redacted>', 'api-key': '<redacted>', 'x-api-key': '<redacted>' });
    expect(a.responseHeaders).toEqual({ 'content-type': 'text/event-stream', 'set-cookie': '<redacted>' });
    expect(a.headersAtMs).toBe(250);
    const url = (a.requestBody as { messages: { content: { image_url: { url: string } }[] }[] }).messages[0].content[0].image_url.url;
    expect(url).toMatch(/^data:image\/png;base64,A+…\[5022 chars\]$/);
    expect(url.length).toBeLessThan(80);
  });

  it('stores a non-JSON body as text; the line cap is shared by all attempts and counts what it drops', () => {
    const rec = createWireTrace('venice', 'm');
    rec.headers(200, {}); // no attempt yet: ignored
    rec.send('u', { body: 'not json' });
    expect(rec.trace().attempts[0].requestBody).toBe('not json');
    const big = 'x'.repeat(WIRE_TRACE_MAX_CHARS / 2);
    rec.lines([big]);
    rec.send('u', { body: '{}' });
    rec.lines([big, 'y']);
    expect(rec.trace().bytes).toBe(WIRE_TRACE_MAX_CHARS);
    expect(rec.trace().droppedLines).toBe(1);
    expect(rec.trace().attempts[1].lines).toHaveLength(1);
  });
});

function traceOf(lines: [number, string][], headersAtMs = 100): WireTrace {
  return {
    v: 1, transport: 'openrouter', model: 'm', startedAt: 0, bytes: 0, droppedLines: 0,
    attempts: [
      { url: 'u', requestBody: {}, requestHeaders: {}, sentAt: 0, status: 429, lines: [] },
      { url: 'u', requestBody: {}, requestHeaders: {}, sentAt: 0, status: 200, headersAtMs, lines: lines.map(([t, line]) => ({ t, line })) },
    ],
  };
}
const ev = (o: unknown) => `data: ${JSON.stringify(o)}`;

describe('wire summary', () => {
  it('describes the last attempt: gaps, keep-alives, frames, hosts, kinds and field census', () => {
    const s = analyzeWireTrace(traceOf([
      [150, ': OPENROUTER PROCESSING'],
      [900, ev({ id: 'gen-1', provider: 'StreamLake', choices: [{ delta: { content: '', reasoning: 'r', reasoning_details: [{ type: 'reasoning.text' }] } }] })],
      [950, 'data: {broken'],
      [1000, ev({ id: 'gen-2', provider: 'Other', choices: [{ delta: { content: 'hi' } }] })],
      [1010, 'event: x'],
      [1020, 'data: [DONE]'],
    ]));
    expect(s).toMatchObject({
      attempts: 2, status: 200, headersAtMs: 100, firstByteMs: 150, lastByteMs: 1020, keepalives: [150], frames: 2, unparsed: 1,
      longestGapMs: 750, longestGapEndsMs: 900, generationId: 'gen-1', hosts: ['StreamLake', 'Other'],
      firstReasoningMs: 900, firstContentMs: 1000, reasoningKinds: ['reasoning.text'], burst: true,
    });
    expect(s.fields.find((f) => f.path === 'choices[].delta.content')).toEqual({ path: 'choices[].delta.content', n: 2, filled: 1, firstMs: 1000, lastMs: 1000, sample: 'hi' });
  });

  it.each([
    ['reasoning 100 ms before content', [[10_000, ev({ choices: [{ delta: { reasoning: 'a' } }] })], [10_100, ev({ choices: [{ delta: { content: 'b' } }] })]], true],
    ['reasoning long before content, first line early', [[1_100, ': k'], [2_000, ev({ choices: [{ delta: { reasoning: 'a' } }] })], [9_000, ev({ choices: [{ delta: { content: 'b' } }] })]], false],
    // As real streams send it: a role chunk, `content: ""` beside the reasoning and `reasoning: null` beside the content.
    ['the same with empty and null companions', [
      [1_100, ev({ choices: [{ delta: { role: 'assistant', content: '', reasoning: null } }] })],
      [2_000, ev({ choices: [{ delta: { content: '', reasoning: 'a' } }] })],
      [9_000, ev({ choices: [{ delta: { content: 'b', reasoning: null } }] })],
    ], false],
    ['content beside `reasoning: null` is no reasoning', [[200, ev({ choices: [{ delta: { content: 'b', reasoning: null } }] })]], false],
    ['an empty reasoning text beside late content is no reasoning', [[1_100, ev({ choices: [{ delta: { reasoning: '' } }] })], [9_000, ev({ choices: [{ delta: { content: 'b' } }] })]], false],
    ['reasoning only, first line 25 s after the headers', [[25_200, ev({ choices: [{ delta: { reasoning: 'a' } }] })]], true],
    ['no reasoning', [[200, ev({ choices: [{ delta: { content: 'b' } }] })]], false],
  ] as [string, [number, string][], boolean][])('burst: %s', (_name, lines, burst) => {
    expect(analyzeWireTrace(traceOf(lines)).burst).toBe(burst);
  });

  it('keep-alives only: no frames, their times listed', () => {
    const s = analyzeWireTrace(traceOf([[200, ': keep-alive'], [5200, ': keep-alive']]));
    expect([s.frames, s.keepalives, s.longestGapMs]).toEqual([0, [200, 5200], 5000]);
  });
});

describe('wire records in the browser database', () => {
  const record = (label: string) => ({ v: 1 as const, calls: [{ label, trace: traceOf([]) }] });

  it('overlapping saves lose no id, the newest 30 are kept, and saving again moves an id to the newest end', async () => {
    const { storage } = browserStorage('pellin3-wire-window');
    await Promise.all(Array.from({ length: 31 }, (_, i) => storage.saveWireTrace(`g${i}`, record(`call ${i}`))));
    expect(await storage.loadWireTrace('g0')).toBeUndefined();
    expect(((await storage.loadWireTrace('g30')) as { calls: { label: string }[] }).calls[0].label).toBe('call 30');
    await storage.saveWireTrace('g1', record('again'));
    await storage.saveWireTrace('g31', record('newest'));
    expect(await storage.loadWireTrace('g1')).toBeDefined(); // moved to the end, so g2 went instead
    expect(await storage.loadWireTrace('g2')).toBeUndefined();
  });

  it('appendWireCall grows the generation record and logs a failed save without failing', async () => {
    const { storage } = browserStorage('pellin3-wire-book');
    const events: [string, string][] = [];
    const append = createWireCallBook(storage.saveWireTrace, (t, d) => events.push([t, d]));
    await append('gen', 'pass 1', traceOf([]));
    await append('gen', 'tool round 1', traceOf([]));
    expect(((await storage.loadWireTrace('gen')) as WireRecord).calls.map((c) => c.label)).toEqual(['pass 1', 'tool round 1']);
    const failing = createWireCallBook(() => Promise.reject(new Error('quota '.repeat(60))), (t, d) => events.push([t, d]));
    await failing('gen', 'x', traceOf([]));
    expect(events).toEqual([['wire_save_fail', 'quota '.repeat(60).slice(0, 200)]]);
  });
});
