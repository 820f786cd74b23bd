import { act, fireEvent, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { buildRequestMessages, SUMMARY_LEAD } from '../generation/request-messages';
import { TEST_SETTINGS, testChat, testStore } from '../test-store';
import { CompactionDivider } from './CompactionDivider';

describe('the compaction divider', () => {
  it('counts the folded messages, and a struck recap line leaves the request until it is restored', async () => {
    const chat = testChat('c', {
      summary: 'Kim is the captain.\n\nThe ship is lost.',
      messages: [
        { id: 'a', role: 'user', content: 'x', compacted: true },
        { id: 'b', role: 'assistant', content: 'y', compacted: true },
        { id: 'q', role: 'user', content: 'Where are we?' },
      ],
    });
    const { store, current } = testStore([chat]);
    const view = render(<CompactionDivider store={store} chat={current()} />);
    const redraw = () => view.rerender(<CompactionDivider store={store} chat={current()} />);
    const summarySent = () => buildRequestMessages(current(), TEST_SETTINGS, { takesImages: true }).find((m) => m.content.startsWith(SUMMARY_LEAD))?.content;
    expect(view.getByText('⌁ 2 earlier messages compacted into a summary')).toBeTruthy();
    expect(view.container.querySelectorAll('.summary-gap')).toHaveLength(1);
    await act(async () => void fireEvent.click(view.getAllByTitle('Exclude this line from context')[1]));
    redraw();
    expect(current().summaryExcluded).toEqual([2]);
    expect(summarySent()).toBe(`${SUMMARY_LEAD}\n\nKim is the captain.`);
    expect(view.container.querySelector('.summary-line.excluded')!.textContent).toBe('↺The ship is lost.');
    await act(async () => void fireEvent.click(view.getByTitle('Restore this line')));
    expect(current().summaryExcluded).toEqual([]);
  });
});
