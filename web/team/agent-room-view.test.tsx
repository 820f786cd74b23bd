// The room page refuses a send while an agent writes.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { TEST_SETTINGS } from '../chat/test-store';
import { createAgentRoom } from './agent-room';
import { AgentRoomPage, RoomRoster } from './AgentRoomView';

afterEach(cleanup);

describe('agent room page', () => {
  it('Send is disabled and Enter ignored while an agent writes; the answer then shows with its sender and a waiting badge clears', async () => {
    const calls: { release(text: string): void }[] = [];
    const room = createAgentRoom({
      streamChatCompletion: () => new Promise<string>((resolve) => calls.push({ release: resolve })),
      settings: () => TEST_SETTINGS,
      loadRoom: async () => ({ agents: [{ id: 'ann', name: 'Ann', color: '#7c6cf0', notify: true, createdAt: 1 }], log: [], seen: {} }),
      saveRoom: async () => undefined,
      newId: (() => { let n = 0; return () => `m${++n}`; })(),
    });
    await room.load();
    render(<><RoomRoster room={room} /><AgentRoomPage room={room} /></>);
    const box = screen.getByLabelText('Room message');
    const send = () => screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement;
    fireEvent.change(box, { target: { value: 'first' } });
    fireEvent.click(send());
    await waitFor(() => expect(screen.getByText('Ann writing')).toBeTruthy());
    expect(send().disabled).toBe(true);
    expect(screen.getByTitle('1 unanswered')).toBeTruthy();
    fireEvent.change(box, { target: { value: 'second' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    fireEvent.click(send());
    expect(calls).toHaveLength(1);
    expect((box as HTMLTextAreaElement).value).toBe('second');
    await act(async () => calls[0].release('Hello back'));
    await waitFor(() => expect(send().disabled).toBe(false));
    expect(screen.queryByText('Ann writing')).toBeNull();
    expect(screen.getByText('Ann → You')).toBeTruthy();
    expect(screen.queryByTitle('1 unanswered')).toBeNull();
    expect(room.get().room.log.map((m) => m.text)).toEqual(['first', 'Hello back']);
  });
});
