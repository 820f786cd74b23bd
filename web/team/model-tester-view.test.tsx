// The tester view: replies drawn as Markdown; sending waits for a crown in "winner" mode.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { modelCalls, testStore } from '../chat/test-store';
import { createModelTester, newModelTest, arenaOf } from './model-tester';
import type { ModelTestState } from './model-test';
import type { LiveModel } from '../models/catalogue';
import { ModelTesterView } from './ModelTesterView';

afterEach(cleanup);

describe('model tester view', () => {
  it('in "winner" mode Send stays disabled until a finished reply is crowned', async () => {
    const base = newModelTest([], 1);
    const arena: ModelTestState = {
      ...(base.arena as ModelTestState), models: ['z-ai/glm-5.2', 'z-ai/glm-5.3'], hosts: [null, null],
      rounds: [{ id: 'r1', prompt: 'p', at: 1, replies: [{ id: 'a', model: 'z-ai/glm-5.2', text: 'A', status: 'done' }, { id: 'b', model: 'z-ai/glm-5.3', text: 'B is **bold**', status: 'done' }] }],
    };
    const t = testStore([{ ...base, arena }]);
    const tester = createModelTester(t.store, { streamChatCompletion: modelCalls.streamChatCompletion });
    const view = () => <ModelTesterView chatId={base.id} arena={arenaOf(t.current())!} tester={tester} liveModels={[]} modelOptions={[]} />;
    const { rerender } = render(view());
    fireEvent.change(screen.getByLabelText('Tester prompt'), { target: { value: 'next' } });
    const send = () => screen.getByRole('button', { name: 'Send to 2' }) as HTMLButtonElement;
    expect(send().disabled).toBe(true);
    // A reply is Markdown, drawn as such.
    expect(screen.getByText('bold').tagName).toBe('STRONG');
    expect(screen.getByText('Crown a winner above — in “Winner only” mode the next round builds on your pick.')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Crown' })[1]);
    await waitFor(() => expect(arenaOf(t.current())!.rounds[0].winnerId).toBe('b'));
    rerender(view());
    expect(send().disabled).toBe(false);
    expect(screen.getByRole('button', { name: '👑 Winner' })).toBeTruthy();
  });

  it('a reply card names the model as the provider lists it and never shows a cost as $0.0000', () => {
    const base = newModelTest([], 1);
    const reply = (id: string, model: string, costUsd: number) => ({ id, model, text: id, status: 'done' as const, ms: 1200, costUsd });
    const arena: ModelTestState = {
      ...(base.arena as ModelTestState), models: ['minimax/minimax-m3', 'z-ai/glm-5.2', 'maker/unlisted'], hosts: [null, null, null], costUsd: 0.00003,
      rounds: [{ id: 'r1', prompt: 'p', at: 1, replies: [reply('a', 'minimax/minimax-m3', 0.00002), reply('b', 'z-ai/glm-5.2', 0.0123), reply('c', 'maker/unlisted', 0.00001)] }],
    };
    const t = testStore([{ ...base, arena }]);
    const tester = createModelTester(t.store, { streamChatCompletion: modelCalls.streamChatCompletion });
    const live = [{ id: 'minimax/minimax-m3', name: 'MiniMax: MiniMax M3' }] as LiveModel[];
    const { container } = render(<ModelTesterView chatId={base.id} arena={arenaOf(t.current())!} tester={tester} liveModels={live} modelOptions={[]} />);
    const cards = [...container.querySelectorAll('.tester-card')].map((c) => c.textContent ?? '');
    expect(cards).toHaveLength(3);
    expect(cards[0]).toContain('MiniMax M3');
    expect(cards[0]).not.toContain('minimax/');
    expect(cards[0]).toContain('1.2s · <$0.0001');
    expect(cards[1]).toContain('1.2s · $0.0123');
    // A model no list names reads as words, not as its id.
    expect(cards[2]).toContain('Unlisted');
    expect(cards[2]).not.toContain('maker/unlisted');
    expect(screen.getByTitle('Billed cost across every reply so far').textContent).toBe('<$0.0001');
    expect(container.textContent).not.toContain('$0.0000');
  });
});
