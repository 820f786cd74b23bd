import { describe, expect, it } from 'vitest';
import type { EngineMessage } from './engine-protocol';
import { appendStreamText, decisionFromLiveEvent, finishEngineTurn, newEngineTurn, reduceEngineTurn, toolSummary, type EngineTurnState } from './engine-turn';
import { turnMeta } from './EnginePanel';

const chunk = (attemptId: string, c: Record<string, unknown>): EngineMessage => ({ type: 'live', ev: { type: 'stream', frame: { type: 'chunk', attemptId, chunk: c } } });
const update = (u: Record<string, unknown>): EngineMessage => ({ type: 'update', sessionId: 's', update: u });
const fold = (messages: EngineMessage[], turn: EngineTurnState = newEngineTurn('t', 'p', 0)) =>
  messages.reduce((t, m, i) => reduceEngineTurn(t, m, i + 1), turn);

describe('reduceEngineTurn', () => {
  it('joins deltas of one attempt and starts a paragraph for the next', () => {
    const t = fold([
      chunk('a1', { type: 'reasoning-delta', text: 'think ' }),
      chunk('a1', { type: 'reasoning-delta', text: 'more' }),
      chunk('a2', { type: 'reasoning-delta', text: ' again' }),
      update({ sessionUpdate: 'agent_thought_chunk', content: { text: 'ignored' } }),
    ]);
    expect(t.thinking).toBe('think more\n\nagain');
  });

  it('builds the answer from message chunks only when no text delta came', () => {
    const blocks = fold([update({ sessionUpdate: 'agent_message_chunk', content: { text: 'one' } }), update({ sessionUpdate: 'agent_message_chunk', content: { text: 'two' } })]);
    expect(blocks.answer).toBe('one\n\ntwo');
    const live = fold([chunk('a', { type: 'text-delta', text: 'live' }), update({ sessionUpdate: 'agent_message_chunk', content: { text: 'block' } })]);
    expect(live.answer).toBe('live');
  });

  it('grows a tool while it prepares, then follows the session tool call and keeps its first name', () => {
    const t = fold([
      chunk('a', { type: 'tool-call-delta', id: 'c1', name: 'bash', argumentsDelta: '{"comm' }),
      chunk('a', { type: 'tool-call-delta', id: 'c1', argumentsDelta: 'and":"ls"}' }),
      update({ sessionUpdate: 'tool_call', toolCallId: 'c1', title: 'bash', rawInput: { command: 'ls' }, status: 'in_progress' }),
      chunk('a', { type: 'tool-call-delta', id: 'c1', argumentsDelta: 'x' }),
    ]);
    expect(t.tools).toEqual([{ id: 'c1', name: 'bash', input: { command: 'ls' }, status: 'running', output: undefined }]);
    const done = fold(
      [update({ sessionUpdate: 'tool_call_update', toolCallId: 'c1', title: 'other', status: 'completed', content: [{ type: 'content', content: { text: 'a' } }, { text: 'b' }] })],
      t,
    );
    expect(done.tools[0]).toMatchObject({ name: 'bash', status: 'done', output: 'a\nb' });
    const prepared = fold([chunk('a', { type: 'tool-call-delta', id: 'c2', argumentsDelta: '{' })]);
    expect(prepared.tools[0]).toMatchObject({ name: 'tool', input: '{', status: 'preparing' });
  });

  it('counts steps and usage and records decisions', () => {
    const t = fold([
      { type: 'live', ev: { type: 'stream', frame: { type: 'start' } } },
      chunk('a', { type: 'usage', usage: { inputTokens: 1200, outputTokens: 30 } }),
      chunk('a', { type: 'usage', usage: { outputTokens: 5 } }),
      { type: 'live', ev: { type: 'decision', key: 'protected_path', tool: 'write', why: '.release' } },
      { type: 'live', ev: { type: 'ready' } },
    ]);
    expect(t.steps).toBe(1);
    expect(t.usage).toEqual({ input: 1200, output: 35 });
    expect(t.decisions[0]).toEqual({ key: 'protected_path', by: 'rule', question: 'Does the write call touch a protected path?', verdict: 'yes — .release', action: 'blocked before it ran; the model was told why' });
  });
});

describe('decisions, summaries, endings', () => {
  it('quotes the first 160 characters of an approval ask', () => {
    const d = decisionFromLiveEvent({ key: 'approval', verdict: 'allowed-once', tool: 'bash', asked: 'x'.repeat(300), why: 'granted' });
    expect(d.question).toBe(`The bash call asked for more than the sandbox allows (${'x'.repeat(160)}). Allowed by this session's grants?`);
    expect(d.verdict).toBe('allowed once — granted');
    expect(decisionFromLiveEvent({ key: 'unanswered_permission', verdict: 'refused', why: 'w' })).toEqual({ key: 'unanswered_permission', by: 'rule', question: 'unanswered_permission', verdict: 'refused', action: 'w' });
  });

  it.each([
    [{ file_path: 'c:\\Proj\\src\\a.ts' }, 'C:\\proj', 'src\\a.ts'],
    [{ path: '/p/' }, '/p', 'p'],
    [{ command: 'npm test', path: '/p/x' }, '/p', 'npm test'],
    [{ other: 1 }, '/p', '{"other":1}'],
  ])('summarises %j', (input, folder, text) => {
    expect(toolSummary({ id: 'i', name: 'n', input, status: 'done' }, folder)).toBe(text);
  });

  it('a cancelled turn is stopped and its unfinished tools failed', () => {
    const t = fold([chunk('a', { type: 'tool-call-delta', id: 'c', argumentsDelta: '{' }), { type: 'live', ev: { type: 'stream', frame: { type: 'start' } } }]);
    const stopped = finishEngineTurn(t, { stopReason: 'cancelled' }, 2_500);
    expect(stopped.status).toBe('stopped');
    expect(stopped.tools[0]).toMatchObject({ status: 'failed', output: 'no result — the turn ended first' });
    expect(turnMeta(stopped, 0)).toBe(`stopped · 1 step · 1 tool call · ↑0 in · 0 out · 2.5s`);
    expect(finishEngineTurn(t, { error: 'boom' }, 1).error).toBe('boom');
  });

  it('appends a paragraph only to text that is not blank', () => {
    expect(appendStreamText('  ', 'x', true)).toBe('  x');
    expect(appendStreamText('a  ', '  b', true)).toBe('a\n\nb');
    expect(appendStreamText('a', '', true)).toBe('a');
  });
});
