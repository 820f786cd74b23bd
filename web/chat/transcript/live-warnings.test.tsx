// The strips over a streaming reply act on that reply: "Answer now" asks for the answer, it never stops.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createChatRoad } from '../generation/chat-road';
import { modelCalls, testChat, testStore } from '../test-store';
import { Transcript } from './Transcript';

afterEach(cleanup);

describe('the warnings over a live reply', () => {
  it.each([
    ['"⏭ Answer now" on a reply still thinking', { thinkWarn: 40_000 }, '⏭ Answer now', 'answerNowGeneration'],
    ['"⏹ Stop it" on a reply repeating itself', { loopWarn: 12_000 }, '⏹ Stop it', 'stopGeneration'],
  ] as const)('%s reaches the road as that action, and only it', (_, warn, name, action) => {
    const { store } = testStore([testChat('c', { messages: [{ id: 'u', role: 'user', content: 'q' }] })]);
    const road = createChatRoad(store, { streamChatCompletion: modelCalls.streamChatCompletion, deviceId: () => 'device-1' });
    const spies = {
      answerNowGeneration: vi.spyOn(road, 'answerNowGeneration').mockImplementation(() => undefined),
      stopGeneration: vi.spyOn(road, 'stopGeneration').mockImplementation(() => undefined),
    };
    act(() => store.setGenerations('c', [{ id: 'g', status: 'streaming', text: 'so far', ...warn }]));
    render(<Transcript store={store} chat={store.state.conversations[0]} road={road} />);
    fireEvent.click(screen.getByRole('button', { name }));
    expect(spies[action]).toHaveBeenCalledWith('g');
    for (const [other, spy] of Object.entries(spies)) if (other !== action) expect(spy).not.toHaveBeenCalled();
  });
});
