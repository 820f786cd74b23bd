// The crafter's rail: the character and approved-reference counts, the
// "From chats" strip or its empty text, and a thumbnail leading to its chat.
import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Sidebar } from '../../app/frame/Sidebar';
import { chatWith, entry, storeWith } from '../chat-image-fixtures';
import { registerImageWork } from '../register';
import { studioHostOf } from '../studio-host';
import { createCharacterBook } from './characters';
import type { Character } from './crafter-rules';
import { CrafterRail } from './CrafterRail';

afterEach(cleanup);

const ref = (id: string, approved: boolean) => ({ id, role: 'base' as const, label: id, dataUrl: `data:image/png;base64,${id}`, approved, at: 1 });
const person = (id: string, refs: ReturnType<typeof ref>[]): Character => ({ id, name: id, profile: '', refs, gen: 0, at: 1 });
const bookOf = (list: Character[]) => createCharacterBook({ load: async () => list, save: async () => undefined });

describe('CrafterRail', () => {
  it.each([
    [[], '0 characters · 0 approved refs'],
    [[person('ann', [ref('a', true), ref('b', false)])], '1 character · 1 approved refs'],
    [[person('ann', [ref('a', true)]), person('bob', [ref('c', true), ref('d', true)])], '2 characters · 3 approved refs'],
  ])('counts characters and approved references over all of them (%#)', async (list, text) => {
    render(<CrafterRail store={storeWith([])} book={bookOf(list)} />);
    await screen.findByText(text);
  });

  it('with no chat images says where the studio lives', async () => {
    render(<CrafterRail store={storeWith([chatWith('a', 'Plain', [])])} book={bookOf([])} />);
    expect(screen.getByText('From chats')).toBeTruthy();
    expect(screen.getByText('No chat images yet. The Image Studio still lives in a chat; the crafter on the right is the reference-driven pipeline.')).toBeTruthy();
  });

  it('a thumbnail opens its chat in the chat view with the studio seeded, and the rail follows new images', async () => {
    const store = storeWith([chatWith('a', 'Harbour', [])]);
    store.switchMainView('images');
    render(<CrafterRail store={store} book={bookOf([])} />);
    expect(screen.queryByRole('button')).toBeNull();
    act(() => store.set({ conversations: [chatWith('a', 'Harbour', [entry('a1', 5, 'red boat')])] }));
    fireEvent.click(await screen.findByTitle('red boat — Harbour'));
    await waitFor(() => expect(studioHostOf(store).visible).toBe(true));
    expect(store.state).toMatchObject({ mainView: 'dual', activeChatId: 'a' });
    expect(studioHostOf(store).session.state.input).toBe('red boat');
    expect(screen.queryByText(/No chat images yet/)).toBeNull();
  });

  it('is what the sidebar lists while the crafter is shown', async () => {
    registerImageWork();
    const store = storeWith([chatWith('a', 'Harbour', [entry('a1', 5, 'red boat')])]);
    const { rerender } = render(<Sidebar store={store} account={null} onAskDelete={() => undefined} />);
    expect(screen.queryByText('From chats')).toBeNull();
    act(() => store.switchMainView('images'));
    rerender(<Sidebar store={store} account={null} onAskDelete={() => undefined} />);
    expect(screen.getByText('From chats')).toBeTruthy();
    await screen.findByText('0 characters · 0 approved refs');
    expect(screen.getByTitle('red boat — Harbour')).toBeTruthy();
    expect(screen.queryByText('Workspaces')).toBeNull();
  });
});
