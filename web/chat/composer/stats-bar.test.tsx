// The stats bar's cost of the chat follows its replies and the live prices.
import { act, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Message } from '../../storage/records';
import { testChat, testStore } from '../test-store';
import { StatsBar } from './StatsBar';

const reply = (id: string, extra: Partial<Message>): Message => ({ id, role: 'assistant', content: 'ok', model: 'glm-5.3-flash-uncensored', ...extra });

describe('StatsBar', () => {
  it('sums the chat again when a reply lands or the prices change', () => {
    const { store, current } = testStore([testChat('c', { messages: [reply('a', { costUsd: 0.02 })] })]);
    const view = render(<StatsBar store={store} chat={current()} draft="" />);
    const bar = () => view.container.querySelector('.stats-bar')?.textContent ?? '';
    expect(bar()).toContain('$0.02 this chat');

    const landed = { ...current(), messages: [...current().messages, reply('b', { costUsd: 0.03 })] };
    act(() => store.set({ conversations: [landed] }));
    view.rerender(<StatsBar store={store} chat={current()} draft="" />);
    expect(bar()).toContain('$0.05 this chat');

    // A reply priced from the live rates: its cost comes once the rates are known.
    const estimated = { ...current(), messages: [...current().messages, reply('c', { promptTokens: 0, tokensOut: 1_000_000 })] };
    act(() => store.set({ conversations: [estimated] }));
    view.rerender(<StatsBar store={store} chat={current()} draft="" />);
    expect(bar()).toContain('$0.05 known this chat');
    act(() => store.set({ liveModels: [{ id: 'glm-5.3-flash-uncensored', name: 'GLM', description: '', inputUsdPerM: 0, outputUsdPerM: 1 }] }));
    view.rerender(<StatsBar store={store} chat={current()} draft="x" />);
    expect(bar()).toContain('~$1.05 this chat');
  });
});
