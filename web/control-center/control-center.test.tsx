import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { COLD_LOG_KEY, createCacheNotes, createTraceBook } from '../app/state/cache-records';
import { openChatRoad } from '../chat/generation/window-road';
import { TEST_SETTINGS, testChat, testStore } from '../chat/test-store';
import type { Message } from '../storage/records';
import { ControlCenter } from './ControlCenter';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const message = (id: string, role: Message['role']): Message => ({ id, role, content: id });

function open(messages: Message[], settings = TEST_SETTINGS) {
  const t = testStore([testChat('c', { messages })], settings);
  openChatRoad(t.store, () => undefined, {
    traces: createTraceBook({ load: async () => ({}), save: async () => undefined, logEvent: () => undefined }),
    cacheNotes: createCacheNotes(localStorage),
    scopeLog: { load: async () => '', save: async () => undefined },
  });
  const view = render(<ControlCenter store={t.store} chat={t.current()} />);
  return { ...t, view };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('Control Center controls', () => {
  it('number fields store by their rules; typing into the warning number leaves its check box alone', async () => {
    const { store } = open([]);
    const pct = screen.getByLabelText('Warning percentage') as HTMLInputElement;
    await act(async () => {
      fireEvent.click(pct);
      fireEvent.change(pct, { target: { value: '120' } });
    });
    expect(store.state.settings.contextWarnPct).toBe(95);
    expect(store.state.settings.contextWarnEnabled).toBe(true);
    await act(async () => fireEvent.change(pct, { target: { value: '' } }));
    expect(store.state.settings.contextWarnPct).toBe(50);
    await act(async () => fireEvent.change(screen.getByLabelText('0–100k tokens'), { target: { value: '0' } }));
    expect(store.state.settings.keepWarmTier1Min).toBe(15);
  });

  it('"Reset to 0" is disabled at 0 / 0 and zeroes both keep counts', async () => {
    const { store } = open([]);
    expect(button('Reset to 0').disabled).toBe(true);
    await act(async () => fireEvent.change(screen.getByLabelText('Users'), { target: { value: '3' } }));
    expect(button('Reset to 0').disabled).toBe(false);
    await act(async () => fireEvent.click(button('Reset to 0')));
    expect([store.state.settings.keepLastAi, store.state.settings.keepLastUser]).toEqual([0, 0]);
  });

  it('compaction waits for two messages and for the chat to be idle', async () => {
    const { store, view } = open([message('u', 'user')]);
    expect(button('⌁ Compact').disabled).toBe(true);
    const chat = { ...store.state.conversations[0], messages: [message('u', 'user'), message('a', 'assistant')] };
    await act(async () => store.set({ conversations: [chat] }));
    view.rerender(<ControlCenter store={store} chat={chat} />);
    expect(button('⌁ Compact').disabled).toBe(false);
    await act(async () => store.setGenerations('c', [{ id: 'g', status: 'streaming', startedAt: Date.now() }]));
    expect([button('⌁ Compact').disabled, button('⌁ Clean compact').disabled]).toEqual([true, true]);
  });

  it('Clear empties the cold log and removes its key', async () => {
    localStorage.setItem(COLD_LOG_KEY, JSON.stringify([{ ts: Date.now(), kind: 'suspected', detail: 'missed it', chatId: 'c', chatTitle: 'New chat' }]));
    open([]);
    expect(screen.getByText('missed it')).toBeTruthy();
    await act(async () => fireEvent.click(button('Clear')));
    expect(localStorage.getItem(COLD_LOG_KEY)).toBeNull();
    expect(screen.getByText('No cold-cache events recorded yet.')).toBeTruthy();
  });
});
