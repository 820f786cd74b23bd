// The transcript as a whole: when a long chat switches to the virtualised list,
// and which reply offers Redo and Sharper.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Message } from '../../storage/records';
import { createChatRoad } from '../generation/chat-road';
import { modelCalls, testChat, testStore } from '../test-store';
import { LONG_CHAT_MESSAGES, Transcript } from './Transcript';

afterEach(() => {
  cleanup();
  resized.clear();
});

// jsdom measures nothing: the observers only keep their callbacks, for a test to call as a resize would.
const resized = new Set<() => void>();
globalThis.ResizeObserver = class {
  constructor(private readonly callback: () => void) {}
  observe() {
    resized.add(this.callback);
  }
  unobserve() {}
  disconnect() {
    resized.delete(this.callback);
  }
} as unknown as typeof ResizeObserver;

function shown(messages: Message[]) {
  const { store } = testStore([testChat('c', { messages })]);
  const road = createChatRoad(store, { streamChatCompletion: modelCalls.streamChatCompletion, deviceId: () => 'device-1' });
  const chat = store.state.conversations[0];
  return render(
    <div className="transcript">
      <Transcript store={store} chat={chat} road={road} />
    </div>,
  );
}

/** The scroller with a content height the test sets, 400 px tall, its offset clamped as a browser does. */
function measuredScroller(container: HTMLElement) {
  const el = container.querySelector<HTMLElement>('.transcript')!;
  const size = { content: 1000, top: 0 };
  Object.defineProperty(el, 'scrollHeight', { get: () => size.content });
  Object.defineProperty(el, 'clientHeight', { get: () => 400 });
  Object.defineProperty(el, 'scrollTop', { get: () => size.top, set: (v: number) => void (size.top = Math.max(0, Math.min(v, size.content - 400))) });
  return {
    size,
    grow(by: number) {
      size.content += by;
      resized.forEach((f) => f());
    },
    scrolled: () => el.dispatchEvent(new Event('scroll')),
  };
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

  it('follows the end as the reply grows, even when a scroll event lands after a growth; a move up stops it', () => {
    const view = measuredScroller(shown(turns(4)).container);
    view.grow(0);
    expect(view.size.top).toBe(600);
    // The reply grew before the event of the last scroll to the end was dispatched.
    view.size.content += 200;
    view.scrolled();
    view.grow(100);
    expect(view.size.top).toBe(900);

    view.size.top = 100;
    view.scrolled();
    view.grow(300);
    expect(view.size.top).toBe(100);
  });

  it('Redo and Sharper stay on the last reply when a keep-warm ping landed after it', () => {
    shown([...turns(2), { id: 'p', role: 'assistant', content: 'ok', ping: true }]);
    expect(screen.getAllByText(/↻ Sharper/)).toHaveLength(1);
    const sharper = screen.getByText(/↻ Sharper/).closest('[data-id]');
    expect(sharper?.getAttribute('data-id')).toBe('m1');
  });
});
