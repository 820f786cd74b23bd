// The strip of chat images: what it lists and titles, and that a click lands
// in that chat's studio on the image's prompt, from whichever view it was.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ChatImageStrip } from './ChatImageStrip';
import { chatWith, entry, storeWith } from './chat-image-fixtures';
import { studioHostOf } from './studio-host';

afterEach(cleanup);

const long = 'a lighthouse at dusk, '.repeat(6);

describe('ChatImageStrip', () => {
  it('lists the newest images of all chats but backend ones, titled with the prompt start and the chat', () => {
    const store = storeWith([
      chatWith('a', 'Harbour', [entry('a1', 5, long), entry('a2', 1)]),
      chatWith('b', 'Forest', [entry('b1', 9)]),
      chatWith('x', 'Backend', [entry('x1', 99)], { backendOf: 'a' }),
    ]);
    render(<ChatImageStrip store={store} empty={<p>none</p>} />);
    expect(screen.getAllByRole('button').map((b) => b.title)).toEqual([
      'prompt b1 — Forest',
      `${long.slice(0, 80)} — Harbour`,
      'prompt a2 — Harbour',
    ]);
    expect(screen.queryByText('none')).toBeNull();
  });

  it('shows only the 24 newest', () => {
    const store = storeWith([chatWith('a', 'Many', Array.from({ length: 30 }, (_, i) => entry(`e${i}`, i)))]);
    render(<ChatImageStrip store={store} empty={null} />);
    const buttons = screen.getAllByRole('button');
    expect(buttons).toHaveLength(24);
    expect(buttons[0].title).toBe('prompt e29 — Many');
  });

  it('shows the empty content when no chat has images', () => {
    const store = storeWith([chatWith('a', 'Plain', [])]);
    render(<ChatImageStrip store={store} empty={<p>none</p>} />);
    expect(screen.getByText('none')).toBeTruthy();
    expect(screen.queryAllByRole('button')).toHaveLength(0);
  });

  it('a click opens that chat in the chat view with the studio open on the prompt', () => {
    const store = storeWith([chatWith('a', 'Harbour', [entry('a1', 5)]), chatWith('b', 'Forest', [entry('b1', 9)])]);
    store.openChat('a');
    store.switchMainView('images');
    render(<ChatImageStrip store={store} empty={null} />);
    fireEvent.click(screen.getByTitle('prompt b1 — Forest'));
    expect(store.state.mainView).toBe('dual');
    expect(store.state.activeChatId).toBe('b');
    const studio = studioHostOf(store);
    expect(studio.visible).toBe(true);
    expect(studio.session.state.input).toBe('prompt b1');
  });
});
