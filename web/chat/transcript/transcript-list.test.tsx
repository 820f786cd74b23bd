// The transcript as a whole: when a long chat switches to the virtualised list,
// and which reply offers Redo and Sharper.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Message } from '../../storage/records';
import { createChatRoad } from '../generation/chat-road';
import { modelCalls, testChat, testStore } from '../test-store';
import { LONG_CHAT_MESSAGES, Transcript } from './Transcript';

afterEach(cleanup);

// The virtualised list also lets go of what it observes; jsdom measures nothing.
globalThis.ResizeObserver = class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

function shown(messages: Message[]) {
  const { store } = testStore([testChat('c', { messages })]);
  const road = createChatRoad(store, { streamChatCompletion: modelCalls.streamChatCompletion, deviceId: () => 'device-1' });
  const chat = store.state.conversations[0];
  return render(<Transcript store={store} chat={chat} road={road} />);
}

const turns = (n: number): Message[] => Array.from({ length: n }, (_, i) => ({ id: `m${i}`, role: i % 2 ? 'assistant' : 'user', content: `message ${i}` }));

describe('the transcript', () => {
  it.each([
    [LONG_CHAT_MESSAGES, false],
    [LONG_CHAT_MESSAGES + 1, true],
  ])('%i messages use the virtualised list: %s', (n, long) => {
    const { container } = shown(turns(n));
    expect(container.querySelector('.transcript-list.long') !== null).toBe(long);
  });

  it('Redo and Sharper stay on the last reply when a keep-warm ping landed after it', () => {
    shown([...turns(2), { id: 'p', role: 'assistant', content: 'ok', ping: true }]);
    expect(screen.getAllByText(/↻ Sharper/)).toHaveLength(1);
    const sharper = screen.getByText(/↻ Sharper/).closest('[data-id]');
    expect(sharper?.getAttribute('data-id')).toBe('m1');
  });
});
