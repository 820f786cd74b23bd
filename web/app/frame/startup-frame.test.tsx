import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { indexedChat } from '../../storage/chat-index';
import type { Conversation } from '../../storage/records';
import { createFrameStore } from '../../store/frame-store';
import { quietFrameDeps } from '../../store/testing/quiet-deps';
import { StartupFrame } from './StartupFrame';

afterEach(cleanup);

const quick = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  quick: true,
  title: `Chat ${id}`,
  mode: 'single',
  messages: [{ id: `${id}-m`, role: 'user', content: 'hi' }],
  createdAt: Date.now() - 1000,
  updatedAt: Date.now() - 1000,
  ...extra,
});

describe('StartupFrame', () => {
  it('lists the quick home’s rows of the index, offers nothing but opening one, and selects the row clicked', () => {
    const store = createFrameStore(quietFrameDeps());
    store.set({ indexedChats: [quick('a'), quick('empty', { messages: [] }), quick('old', { archived: true })].map(indexedChat) });
    render(<StartupFrame store={store} />);
    expect(screen.getAllByText(/^Chat /).map((e) => e.textContent)).toEqual(['Chat a']);
    expect(screen.getByRole('status').textContent).toBe('Loading your chats…');
    expect(screen.queryAllByRole('button')).toEqual([]);
    expect(document.querySelector('textarea, input')).toBeNull();
    fireEvent.click(screen.getByText('Chat a'));
    expect(store.state.activeChatId).toBe('a');
    expect(store.state.conversations).toEqual([]);
  });
});
