// The details under team replies (Smart, Smart Value, stored custom teams) and the Multi-role card, as the message view shows them.
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setRawTextMode } from '../ui/markdown';
import type { Message } from '../storage/records';
import { MessageView, type MessageHandlers } from '../chat/transcript/MessageView';
import { registerTeamRuns } from './register';

// The message view shows them once the team is registered, as the app does.
registerTeamRuns();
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

describe('stored custom team replies', () => {
  const steps = [
    { id: 'Researcher', model: 'z-ai/glm-5.3', text: 'Found **three** sources.', ms: 2_340, costUsd: 0.0012346 },
    { id: 'format', model: '', text: 'Tidied.', ms: 40 },
    { id: 'Critic', model: 'deepseek/deepseek-v4.1-flash', text: '', ms: 0, costUsd: 0.004, costEstimated: true },
    { id: 'Lead', model: 'z-ai/glm-5.3', text: 'The **answer**.', ms: 5_000 },
  ];

  it('Custom Swarm details: one line per step with its cost, "Free" for a local step, "No completed output", the error', () => {
    const { heads, summaries, details } = shown({ meta: 'Custom Swarm · 4 steps', customRun: { receipts: steps, error: 'Step 5 timed out', ms: 1 } });
    expect(heads).toEqual(['Custom Swarm details · 4 steps']);
    expect(summaries(details[0])).toEqual([
      'Researcher · z-ai/glm-5.3 · 2.3s · $0.001235',
      'format ·  · 0.0s · Free',
      'Critic · deepseek/deepseek-v4.1-flash · 0.0s · $0.004000',
      'Lead · z-ai/glm-5.3 · 5.0s · Cost unavailable',
    ]);
    expect(details[0].querySelectorAll(':scope > details')[2].textContent).toContain('No completed output');
    expect(details[0].querySelector(':scope > .team-details-error')!.textContent).toBe('Step 5 timed out');
  });

  it('a Multi-role reply shows its contributions folded, then the lead (mainIndex, else the last step)', () => {
    const { container, heads } = shown({ meta: 'Multi-role · 4 agents', content: 'ignored', customRun: { receipts: steps, mainIndex: 0, running: ['Critic'], error: '', ms: 1 } });
    expect(heads).toEqual(['Team contributions · 3 agents · Critic working', 'Multi-role details · 4 steps']);
    const card = container.querySelector('.team-card')!;
    expect([...card.querySelectorAll('.team-details-section > summary')].map((s) => s.textContent)).toEqual([
      'format ·  · 0.0s · Cost unavailable',
      'Critic · DeepSeek V4.1 Flash · 0.0s · ~$0.00400',
      'Lead · GLM 5.3 · 5.0s · Cost unavailable',
    ]);
    expect(card.querySelectorAll('.team-details-section')[1].textContent).toContain('Working…');
    expect(card.querySelector('.team-card-lead')!.textContent).toBe('Researcher · GLM 5.3 · $0.00123');
    expect(container.querySelector('.msg-body')!.textContent).not.toContain('ignored');

    setRawTextMode(true);
    try {
      expect(shown({ meta: 'Multi-role', content: 'raw text', customRun: { receipts: steps } }).container.querySelector('.team-card')).toBeNull();
    } finally {
      setRawTextMode(false);
    }

    const last = shown({ meta: 'Multi-role', customRun: { receipts: steps } });
    expect(last.container.querySelectorAll('.team-card-lead')[0].textContent).toBe('Lead · GLM 5.3 · Cost unavailable');
  });

  it.each([
    ['a run error', 'Lead model failed', 'The lead response was not completed. Available contributions are above.'],
    ['still working', '', 'The team is working. The lead response will appear here.'],
  ])('a Multi-role reply without a lead: %s', (_name, error, text) => {
    const { container } = shown({ meta: 'Multi-role', customRun: { receipts: [], error } });
    expect(container.querySelector('.team-card')!.textContent).toContain(text);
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
