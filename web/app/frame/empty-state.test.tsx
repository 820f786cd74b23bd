// The line under "Start a conversation." fits the chat it stands in for.
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { testChat, testStore } from '../../chat/test-store';
import type { MainView } from '../../store/views';
import { EmptyState } from './ChatView';

afterEach(cleanup);

const GENERIC = 'AI chat that remembers everything, on your own API key. Pick a model up top; set your key in Settings.';

describe('the empty chat', () => {
  it.each([
    ['a new Tech Support ticket', { support: true as const, supportNo: 1 }, 'support', 'Describe the problem, attach a screenshot of your screen, get told exactly where to click.'],
    ['an ordinary chat', {}, 'dual', GENERIC],
    ['a two-head chat', { mode: 'dual' as const }, 'dual', 'ZaruRoru: your next message is always ready.'],
  ])('%s', (_, fields, view, line) => {
    const t = testStore([testChat('c', fields)]);
    t.store.set({ mainView: view as MainView });
    const { container } = render(<EmptyState store={t.store} onNewWorkspace={() => undefined} />);
    expect(container.querySelector('h1')?.textContent).toBe('Start a conversation.');
    expect(container.querySelector('p')?.textContent).toBe(line);
  });
});
