import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { createFrameStore, type FrameStore } from './frame-store';
import { quietFrameDeps } from './testing/quiet-deps';
import { useChatGenerations, useQuietFrame } from './use-frame';

afterEach(cleanup);

const makeStore = () => createFrameStore(quietFrameDeps());

let renders = { quiet: 0, chat: 0 };
function Quiet({ store }: { store: FrameStore }) {
  renders.quiet++;
  return <p>notice: {useQuietFrame(store).notice ?? '-'}</p>;
}
function ChatReplies({ store, chatId }: { store: FrameStore; chatId: string }) {
  renders.chat++;
  return <p>replies: {useChatGenerations(store, chatId).map((g) => g.text).join(',') || '-'}</p>;
}

it('a streamed delta re-renders only what shows that chat; every other change, and a switch of chat, still comes through', () => {
  renders = { quiet: 0, chat: 0 };
  const store = makeStore();
  const view = render(<><Quiet store={store} /><ChatReplies store={store} chatId="a" /></>);
  const start = { ...renders };
  act(() => store.setGenerations('b', [{ id: 'gb', status: 'streaming', text: 'b1' }]));
  expect(renders).toEqual(start);
  act(() => store.setGenerations('a', [{ id: 'ga', status: 'streaming', text: 'a1' }]));
  expect(screen.getByText('replies: a1')).toBeTruthy();
  expect(renders).toEqual({ quiet: start.quiet, chat: start.chat + 1 });
  act(() => store.set({ notice: 'Saved' }));
  expect(screen.getByText('notice: Saved')).toBeTruthy();
  // The same component handed another chat shows that chat's replies at once.
  view.rerender(<><Quiet store={store} /><ChatReplies store={store} chatId="b" /></>);
  expect(screen.getByText('replies: b1')).toBeTruthy();
  act(() => store.setGenerations('b', []));
  expect(screen.getByText('replies: -')).toBeTruthy();
});
