// The sidebar while the Model Tester is shown: its tests, starting one, archiving and deleting.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Sidebar } from '../app/frame/Sidebar';
import { registeredViews } from '../ui/panels';
import type { ChatStreamRequest } from '../providers/chat-request';
import { testChat, testStore } from '../chat/test-store';
import { createModelTester } from './model-tester';
import { TesterRail } from './TesterRail';

afterEach(() => {
  cleanup();
  delete registeredViews.arena;
});

const arena = { models: ['z-ai/glm-5.2', 'minimax/minimax-m3'], hosts: [null, null], contextMode: 'winner' as const, rounds: [] };

function shown(chats = [testChat('plain', { title: 'Plain chat' }), testChat('old', { title: 'Older test', arena, createdAt: 2 }), testChat('new', { title: 'Newer test', arena, createdAt: 9 }), testChat('gone', { title: 'Archived test', arena, archived: true, createdAt: 5 })]) {
  const t = testStore(chats);
  const signals: AbortSignal[] = [];
  const tester = createModelTester(t.store, {
    // Every contender streams until its round is stopped.
    streamChatCompletion: (_s, req: ChatStreamRequest) =>
      new Promise((_resolve, reject) => {
        signals.push(req.signal!);
        req.signal!.addEventListener('abort', () => reject(new Error('aborted')));
      }),
  });
  registeredViews.arena = { tab: 'Model Tester', content: () => null, sidebar: ({ store }) => <TesterRail store={store} tester={tester} /> };
  t.store.set({ mainView: 'arena' });
  render(<Sidebar store={t.store} account={null} onAskDelete={() => undefined} />);
  const rows = () => [...document.querySelectorAll('.tester-rail-item')].map((r) => r.textContent!.replace('⋯', '').trim());
  return { ...t, tester, signals, rows };
}

describe('the Model Tester rail', () => {
  it('lists the unarchived tests newest first, in place of the chats; a row selects its test', () => {
    const { rows, store } = shown();
    expect(rows()).toEqual(['⚔ Newer test', '⚔ Older test']);
    expect(screen.queryByText('Plain chat')).toBeNull();
    fireEvent.click(screen.getByText('⚔ Older test'));
    expect(store.state.activeChatId).toBe('old');
  });

  it('"＋" and the empty state both start a new test at the top, selected', () => {
    const { rows, store } = shown([testChat('plain')]);
    fireEvent.click(screen.getByText('None yet — click to pit models (and hosts) against each other.'));
    expect(rows()).toEqual(['⚔ New model test']);
    fireEvent.click(screen.getByTitle('New Model Tester — same prompt to up to 6 models (any provider/host) at once, side by side'));
    expect(rows()).toHaveLength(2);
    expect(store.state.conversations[0].id).toBe(store.state.activeChatId);
  });

  it('archive hides a test; delete stops its running round and removes it without asking', async () => {
    const { rows, store, tester, signals } = shown();
    const menuOf = (title: string) => {
      fireEvent.click(within(screen.getByText(title).closest('.tester-rail-item') as HTMLElement).getByTitle('More…'));
      return screen.getByRole('menu', { name: 'Model test actions' });
    };
    fireEvent.click(within(menuOf('⚔ Older test')).getByText('Archive'));
    await waitFor(() => expect(rows()).toEqual(['⚔ Newer test']));

    void tester.runModelTestRound('new', 'Which is faster?');
    await waitFor(() => expect(signals).toHaveLength(2));
    fireEvent.click(within(menuOf('⚔ Newer test')).getByText('Delete'));
    await waitFor(() => expect(store.state.conversations.some((c) => c.id === 'new')).toBe(false));
    expect(signals.every((s) => s.aborted)).toBe(true);
    await waitFor(() => expect(tester.running('new')).toBe(false));
    expect(store.state.conversations.some((c) => c.id === 'new')).toBe(false);
  });
});
