import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Generation } from '../../store/frame-store';
import type { Message } from '../../storage/records';
import { DualColumns } from './DualColumns';
import { drawnByPair, dualLayout } from './dual-pairs';

const q = (id: string): Message => ({ id, role: 'user', content: `question ${id}` });
const a = (id: string, head: 1 | 2, startedAt: number, genMs: number): Message => ({ id, role: 'assistant', content: `reply ${id}`, head, startedAt, genMs, tokensOut: 12 });
const live = (id: string, anchorId: string, head: 1 | 2, startedAt: number): Generation => ({ id, anchorId, head, startedAt, text: 'so far', status: 'streaming' });

const layout = (messages: Message[], generations: Generation[] = [], extra: { zaruRoruOn?: boolean; long?: boolean; mode?: string } = {}) => {
  const l = dualLayout({ mode: extra.mode ?? 'dual', zaruRoruOn: extra.zaruRoruOn, messages }, generations, extra.long ?? false);
  return { parallel: [...l.parallel].sort(), shown: l.shown && { anchorId: l.shown.anchorId, columns: l.shown.columns.map((c) => [c.head, c.anchor.id, c.message?.id ?? c.generation!.id]) } };
};

describe('dual pairing', () => {
  it.each<[string, Message[], Generation[], Parameters<typeof layout>[2], ReturnType<typeof layout>]>([
    ['two overlapping replies to consecutive questions, last in the chat', [q('q1'), a('a1', 1, 0, 100), q('q2'), a('a2', 2, 50, 100)], [], {},
      { parallel: ['a1', 'a2'], shown: { anchorId: 'q1', columns: [[1, 'q1', 'a1'], [2, 'q2', 'a2']] } }],
    ['a later reply dissolves the columns, the badges stay', [q('q1'), a('a1', 1, 0, 100), q('q2'), a('a2', 2, 50, 100), q('q3'), a('a3', 1, 300, 10)], [], {},
      { parallel: ['a1', 'a2'], shown: undefined }],
    ['the same head never pairs', [q('q1'), a('a1', 1, 0, 100), q('q2'), a('a2', 1, 50, 100)], [], {}, { parallel: [], shown: undefined }],
    ['replies that do not overlap never pair', [q('q1'), a('a1', 1, 0, 100), q('q2'), a('a2', 2, 100, 100)], [], {}, { parallel: [], shown: undefined }],
    ['head 2 finished while head 1 streams: columns by head', [q('q1'), q('q2'), a('a2', 2, 50, 100)], [live('g1', 'q1', 1, 0)], {},
      { parallel: ['a2'], shown: { anchorId: 'q1', columns: [[1, 'q1', 'g1'], [2, 'q2', 'a2']] } }],
    ['two live replies to the same question never pair', [q('q1')], [live('g1', 'q1', 1, 0), live('g2', 'q1', 2, 5)], {}, { parallel: [], shown: undefined }],
    ['a long chat shows no columns', [q('q1'), a('a1', 1, 0, 100), q('q2'), a('a2', 2, 50, 100)], [], { long: true }, { parallel: ['a1', 'a2'], shown: undefined }],
    ['ZaruRoru off shows no columns', [q('q1'), a('a1', 1, 0, 100), q('q2'), a('a2', 2, 50, 100)], [], { zaruRoruOn: false }, { parallel: ['a1', 'a2'], shown: undefined }],
    ['a single chat has no pairs', [q('q1'), a('a1', 1, 0, 100), q('q2'), a('a2', 2, 50, 100)], [], { mode: 'single' }, { parallel: [], shown: undefined }],
  ])('%s', (_name, messages, generations, extra, want) => {
    expect(layout(messages, generations, extra)).toEqual(want);
  });

  it('the shown pair draws its questions, replies and generations itself', () => {
    const shown = dualLayout({ mode: 'dual', messages: [q('q1'), q('q2'), a('a2', 2, 50, 100)] }, [live('g1', 'q1', 1, 0)], false).shown;
    expect([...drawnByPair(shown)].sort()).toEqual(['a2', 'g1', 'q1', 'q2']);
  });
});

describe('the dual columns', () => {
  it('a live and a finished column with their feet; one side can be hidden', () => {
    const { columns } = dualLayout({ mode: 'dual', messages: [q('q1'), q('q2'), a('a2', 2, 50, 2_345)] }, [live('g1', 'q1', 1, 1_000)], false).shown!;
    const stopped: string[] = [];
    const none = () => undefined;
    const { container, getByText } = render(<DualColumns columns={columns} modelLabel="GLM" now={3_500} handlers={{ stop: (id) => void stopped.push(id), answerNow: none, dismissLoop: none, dismissThink: none }} />);
    const feet = [...container.querySelectorAll('.dual-foot')].map((f) => f.textContent);
    expect(feet).toEqual(['Assistant ① · ~2 tok · 2.5s', 'Assistant ② · 12 tok · 2.3s']);
    expect([...container.querySelectorAll('.dual-prompt')].map((p) => p.textContent)).toEqual(['Youquestion q1', 'Youquestion q2']);
    expect(container.querySelector('.dual-column.live .dual-status')!.textContent).toContain('Streaming…');
    fireEvent.click(container.querySelector('.dual-column.live button[title="Stop just this head (keeps the other running)"]')!);
    expect(stopped).toEqual(['g1']);
    fireEvent.click(getByText('Hide one side'));
    expect(container.querySelectorAll('.dual-column')).toHaveLength(1);
    expect(getByText('Show both sides').getAttribute('title')).toBe('Show both heads side by side');
  });
});
