// @vitest-environment node
// The one repaint of the live replies.
import { describe, expect, it } from 'vitest';
import type { Generation } from '../../store/frame-store';
import { testChat, testStore } from '../test-store';
import { createRoadContext } from './road-context';

describe('the repaint of the live replies', () => {
  it("draws the pieces streamed into every chat in one change of the store", () => {
    const { store } = testStore([testChat('a'), testChat('b')]);
    for (const chatId of ['a', 'b']) store.setGenerations(chatId, [{ id: `g-${chatId}`, status: 'streaming' } as Generation]);
    const road = createRoadContext(store, { streamChatCompletion: async () => '', deviceId: () => 'device-1' });
    road.onDelta('a', 'g-a', 'one');
    road.onDelta('b', 'g-b', 'two');
    let changes = 0;
    store.subscribe(() => changes++);
    road.flushRepaint();
    expect(changes).toBe(1);
    expect(['a', 'b'].map((id) => store.state.generations[id][0].text)).toEqual(['one', 'two']);
  });
});
