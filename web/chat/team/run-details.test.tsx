// The details disclosure under Smart and Smart Value replies, as the message view shows it.
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Message } from '../../storage/records';
import { MessageView, type MessageHandlers } from '../transcript/MessageView';

afterEach(cleanup);

const handlers = {
  toggleDelete: vi.fn(), startEdit: vi.fn(), setEditText: vi.fn(), saveEdit: vi.fn(), cancelEdit: vi.fn(), resend: vi.fn(), redo: vi.fn(), switchBranch: vi.fn(), togglePin: vi.fn(), toggleBookmark: vi.fn(), saveArtifact: vi.fn(),
  speak: vi.fn(), speaking: { subscribe: () => () => undefined, current: () => undefined }, decideSubtext: vi.fn(), answerLengthAsk: vi.fn(),
} satisfies MessageHandlers;

function shown(extra: Partial<Message>) {
  const { container } = render(<MessageView message={{ id: 'r', role: 'assistant', content: 'Final.', ...extra }} cost={undefined} handlers={handlers} />);
  const details = [...container.querySelectorAll('.team-details')];
  const summaries = (root: Element) => [...root.querySelectorAll(':scope > details > summary')].map((s) => s.textContent);
  return { container, details, summaries, heads: details.map((d) => d.querySelector(':scope > summary')!.textContent) };
}

const stats = (promptTokens?: number, completionTokens?: number, costUsd?: number) => ({ totalMs: 1, thinkingMs: 0, maxGapMs: 0, bytesReceived: 1, truncated: false, toolCallCount: 0, promptTokens, completionTokens, costUsd });

describe('Smart details', () => {
  const receipts = [
    { phase: 'panel', model: 'z-ai/glm-5.3', reserveUsd: 0.01, text: 'Answer with **care**.', status: 'complete', stats: stats(120, 340, 0.0012) },
    { phase: 'panel', model: 'deepseek/deepseek-v4.1-flash', reserveUsd: 0.01, text: '', status: 'complete', stats: stats() },
    { phase: 'compare', model: 'z-ai/glm-5.3', reserveUsd: 0.01, text: '', status: 'failed', error: 'Stopped or timed out' },
  ];

  it('a complete run: its note, the comparison with an empty key, one section per receipt with unknown charge and tokens', () => {
    const analysis = { consensus: ['P1 and P2 agree on the date'], contradictions: [], coverageGaps: ['P3 skips costs'], uniqueInsights: [], blindSpots: ['none tested'] };
    const { details, heads, summaries, container } = shown({ smartRun: { text: 'Final.', analysis, receipts, complete: true, note: 'Panel compared; final answer complete.', ms: 900 } });
    expect(heads).toEqual(['Smart details · complete']);
    expect(details[0].querySelector('.team-details-note')!.textContent).toBe('Panel compared; final answer complete.');
    expect(summaries(details[0])).toEqual([
      'Comparison',
      'panel · z-ai/glm-5.3 · complete · $0.001200',
      'panel · deepseek/deepseek-v4.1-flash · complete · charge unknown',
      'compare · z-ai/glm-5.3 · failed · charge unknown',
    ]);
    const comparison = [...details[0].querySelectorAll('section')].map((s) => [s.querySelector('h4')!.textContent, s.querySelector('ul') ? [...s.querySelectorAll('li')].map((li) => li.textContent) : s.querySelector('p')!.textContent]);
    expect(comparison).toEqual([
      ['Agreement', ['P1 and P2 agree on the date']],
      ['Contradictions', 'None identified by the analyst.'],
      ['Coverage gaps', ['P3 skips costs']],
      ['Unique insights', 'None identified by the analyst.'],
      ['Blind spots', ['none tested']],
    ]);
    const sections = [...details[0].querySelectorAll(':scope > details')].slice(1);
    expect(sections.map((s) => s.querySelector('.team-details-tokens')!.textContent)).toEqual(['120 in / 340 out', '? in / ? out', '? in / ? out']);
    expect(sections[0].querySelector('strong')!.textContent).toBe('care');
    expect(sections[2].querySelector('.team-details-error')!.textContent).toBe('Stopped or timed out');
    expect(container.querySelector('.msg-body')!.textContent).toContain('Final.');
  });

  it('an incomplete run without a comparison shows no comparison section', () => {
    const { heads, summaries, details } = shown({ smartRun: { text: '', receipts: receipts.slice(0, 1), complete: false, note: 'One or more panel answers failed.', ms: 10 } });
    expect(heads).toEqual(['Smart details · incomplete']);
    expect(summaries(details[0])).toEqual(['panel · z-ai/glm-5.3 · complete · $0.001200']);
  });
});

describe('Smart Value details', () => {
  it.each([
    ['passed', { passed: true, note: 'Passed model review' }, 'Value run details · review passed', 'Passed model review. Model review only; no browser or code execution.'],
    ['not verified', { passed: false, note: 'Checker returned an invalid verdict.' }, 'Value run details · not verified', 'Checker returned an invalid verdict. Model review only; no browser or code execution.'],
  ])('%s: the heading, the note and one line per receipt', (_name, run, head, note) => {
    const receipts = [
      { phase: 'plan', model: 'z-ai/glm-5.3', reserveUsd: 0.01, stats: stats(400, 120, 0.0009) },
      { phase: 'work', model: 'z-ai/glm-5.3-flash', reserveUsd: 0.01, stats: stats(500) },
      { phase: 'check', model: 'z-ai/glm-5.3-flash', reserveUsd: 0.01 },
    ];
    const { heads, details } = shown({ valueRun: { text: 'Final.', ...run, receipts, ms: 5 } });
    expect(heads).toEqual([head]);
    expect(details[0].querySelector('.team-details-note')!.textContent).toBe(note);
    expect([...details[0].querySelectorAll('.team-details-line')].map((l) => l.textContent)).toEqual([
      'plan · z-ai/glm-5.3 · 400 in / 120 out · $0.000900',
      'work · z-ai/glm-5.3-flash · 500 in / ? out · charge unknown',
      'check · z-ai/glm-5.3-flash · ? in / ? out · charge unknown',
    ]);
  });
});

describe('records the disclosure cannot use', () => {
  it('a reply without a run shows none; an odd stored record shows what it can without failing', () => {
    expect(shown({}).details).toEqual([]);
    const odd = shown({ smartRun: { complete: 'yes', receipts: ['x', { phase: 3, model: 'm', status: 'complete', stats: { costUsd: 'free' } }], analysis: { consensus: 'all', blindSpots: [' ', 'gap'] } } });
    expect(odd.heads).toEqual(['Smart details · incomplete']);
    expect(odd.summaries(odd.details[0])).toEqual(['Comparison', ' · m · complete · charge unknown']);
    expect([...odd.details[0].querySelectorAll('li')].map((li) => li.textContent)).toEqual(['gap']);
    expect(shown({ role: 'assistant', valueRun: 'broken' }).details).toEqual([]);
  });
});
