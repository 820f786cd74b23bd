// The room in the window's sidebar: the roster stands in for the chat lists, and the tab counts unseen answers.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Sidebar } from '../app/frame/Sidebar';
import { registeredViews } from '../ui/panels';
import { TEST_SETTINGS, testChat, testStore } from '../chat/test-store';
import { createAgentRoom } from './agent-room';
import { AgentRoomPage, RoomRoster, RoomTabBadge } from './AgentRoomView';

afterEach(() => {
  cleanup();
  delete registeredViews.room;
});

describe('agent room in the sidebar', () => {
  it('shows the roster while the room is shown; "＋ New agent" adds one and opens its settings', async () => {
    const room = createAgentRoom({
      streamChatCompletion: async () => 'x', settings: () => TEST_SETTINGS, saveRoom: async () => undefined, newId: () => 'a2',
      loadRoom: async () => ({
        agents: [{ id: 'ann', name: 'Ann', color: '#7c6cf0', notify: true, createdAt: 1 }],
        log: [{ id: 'm', at: 5, from: 'ann', to: ['user'], text: 'Done with it', depth: 1, usage: { inTok: 1200, outTok: 30 } }],
        seen: {},
      }),
    });
    await room.load();
    registeredViews.room = { tab: 'Agent Room', content: () => <AgentRoomPage room={room} />, badge: () => <RoomTabBadge room={room} />, sidebar: () => <RoomRoster room={room} /> };
    const t = testStore([testChat('c1', { title: 'Plain chat' })]);
    t.store.set({ mainView: 'room' });
    render(<Sidebar store={t.store} account={null} onAskDelete={() => undefined} />);
    expect(screen.queryByText('Plain chat')).toBeNull();
    expect(screen.getByText('1 agent')).toBeTruthy();
    expect(screen.getByText('1 call · 1.2k in / 30 out · $0+')).toBeTruthy();
    // One on the roster row, one on the sidebar's tab.
    expect(screen.getAllByTitle('1 unread').map((el) => el.closest('button')?.textContent?.startsWith('Agent Room'))).toEqual([true, false]);
    expect(screen.getByText('Done with it')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '＋ New agent' }));
    await waitFor(() => expect(screen.getByText('2 agents')).toBeTruthy());
    expect(room.get()).toMatchObject({ viewed: 'a2', settingsFor: 'a2' });
  });
});
