// The empty chat tells what to do next, and its one button works.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { testChat, testStore } from '../../chat/test-store';
import type { MainView } from '../../store/views';
import { EmptyState } from './ChatView';

afterEach(cleanup);

const GENERIC = 'AI chat that remembers everything, on your own API key. Pick a model up top; set your key in Settings.';
const TICKET = { support: true as const, supportNo: 1 };
const TICKET_LINE = 'Describe the problem, attach a screenshot of your screen, get told exactly where to click.';

describe('the empty chat', () => {
  it.each([
    ['a new Tech Support ticket', TICKET, 'support', true, TICKET_LINE],
    ['a new Tech Support ticket before any workspace exists', TICKET, 'support', false, TICKET_LINE],
    ['an ordinary chat', {}, 'dual', true, GENERIC],
    ['a two-head chat', { mode: 'dual' as const }, 'dual', true, 'ZaruRoru: your next message is always ready.'],
  ])('%s', (_, fields, view, withFolder, line) => {
    const t = testStore([testChat('c', fields)]);
    t.store.set({ mainView: view as MainView, ...(withFolder ? {} : { folders: [] }) });
    const { container } = render(<EmptyState store={t.store} />);
    expect(container.querySelector('h1')?.textContent).toBe('Start a conversation.');
    expect(container.querySelector('p')?.textContent).toBe(line);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('asks for a workspace first when none exists, and its button opens the sidebar on the name field', () => {
    const t = testStore([testChat('c')]);
    t.store.set({ mainView: 'dual', folders: [] });
    render(<EmptyState store={t.store} />);
    expect(screen.getByRole('heading').textContent).toBe('Make a workspace first.');
    fireEvent.click(screen.getByRole('button', { name: '＋ New workspace' }));
    expect(t.store.state.newWorkspaceName).toBe('');
    expect(t.store.state.sidebarOpen).toBe(true);
  });
});
