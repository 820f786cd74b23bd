// @vitest-environment node
// The queue and its heads: a busy single chat refuses the next send, a dual
// chat answers on two heads, each reply under its own question.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { heldStreams as held, releaseStreams as release, testChat as chat } from '../test-store';
import { BUSY_TEXT } from './chat-road';
import { setup } from './test-road';

const { openrouter } = useFakeProviders('venice', 'openrouter');
afterEach(() => void vi.useRealTimers());

describe('a send and its request', () => {
  it('a second send into a busy single chat is refused with the ZaruRoru text; a dual chat answers both in question order', async () => {
    const single = setup([chat('s')]);
    expect(single.road.sendFromComposer({ text: 'one [fake:hold]' }).accepted).toBe(true);
    await until(async () => (await held(openrouter)) === 1, 'the held stream');
    expect(single.road.sendFromComposer({ text: 'two' })).toEqual({ accepted: false });
    expect(single.store.state.appError).toBe(BUSY_TEXT);
    expect(single.store.state.events.at(-1)).toMatchObject({ type: 'send_blocked', detail: 'single mode is mid-reply' });
    await release(openrouter);
    await single.road.idle();
    expect(single.messages().map((m) => m.role)).toEqual(['user', 'assistant']);

    const dual = setup([chat('d', { mode: 'dual' })]);
    dual.road.sendFromComposer({ text: 'Q1 [fake:hold]' });
    await until(async () => (await held(openrouter)) === 1, 'the first head held');
    dual.road.sendFromComposer({ text: 'Q2' });
    expect(dual.store.state.generations.d.map((g) => g.head)).toEqual([1, 2]);
    await until(() => dual.messages().length === 3, 'the second head first');
    await release(openrouter);
    await dual.road.idle();
    expect(dual.messages().map((m) => [m.role, m.head ?? m.content])).toEqual([['user', 'Q1 [fake:hold]'], ['assistant', 1], ['user', 'Q2'], ['assistant', 2]]);
  });
});
