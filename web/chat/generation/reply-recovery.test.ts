// @vitest-environment node
// A reply that does not finish normally against the fake providers: dropped,
// stalled, stopped or never committed, it is kept once with what arrived.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { chatBodies, heldStreams as held, releaseStreams as release, testChat as chat } from '../test-store';
import { DROPPED_MARKER, RECOVERED_MARKER, STOPPED_MARKER } from './reply-endings';
import { OR_MODEL, setup } from './test-road';

const { openrouter } = useFakeProviders('venice', 'openrouter');
afterEach(() => void vi.useRealTimers());

describe('a reply that does not finish normally is kept once, with what arrived', () => {
  it.each([
    ['a dropped socket', 'drop', /^OpenRouter dropped the connection mid-reply/],
    ['an in-band error', 'in-band-error', /^OpenRouter reported a stream error: Upstream provider returned error/],
    ['a stream with neither finish reason nor [DONE]', 'unterminated', null],
  ])('%s', async (_name, scenario, banner) => {
    const { store, road, messages, events } = setup([chat('c')]);
    road.sendFromComposer({ text: `hi [fake:${scenario}]` });
    await road.idle();
    const replies = messages().filter((m) => m.role === 'assistant');
    expect(replies).toHaveLength(1);
    expect(replies[0].content).toMatch(/^Hello from the fake OpenRouter\. /);
    expect(replies[0].content.endsWith(DROPPED_MARKER)).toBe(true);
    expect(replies[0]).toMatchObject({ interrupted: true, model: OR_MODEL });
    if (banner) expect(store.state.appError).toMatch(banner);
    else expect(store.state.appError).toBeNull();
    expect(events()).toContain('error');
    expect(events()).not.toContain('journal_recovered');
  });

  it('keep-alives only: exactly two requests, no reply stored, the question kept and the banner says why', async () => {
    const { store, road, messages } = setup([chat('c')]);
    road.sendFromComposer({ text: 'anyone there? [fake:keepalive]' });
    await road.idle();
    expect(await chatBodies(openrouter)).toHaveLength(2);
    expect(messages().map((m) => m.role)).toEqual(['user']);
    expect(store.state.appError).toMatch(/^OpenRouter sent an empty reply twice in a row\./);
  });

  it('a stall of 120 s keeps the text with the dropped-connection marker', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { road, store, messages } = setup([chat('c')]);
    road.sendFromComposer({ text: 'hi [fake:stall]' });
    await until(async () => (await chatBodies(openrouter)).length === 1, 'the request');
    await vi.advanceTimersByTimeAsync(500);
    await until(async () => {
      await vi.advanceTimersByTimeAsync(100);
      return (store.state.generations.c?.[0]?.text ?? '').includes('This ');
    }, 'the first text');
    await vi.advanceTimersByTimeAsync(120_000);
    await road.idle();
    const replies = messages().filter((m) => m.role === 'assistant');
    expect(replies.map((m) => m.content)).toEqual([`Hello from the fake OpenRouter. This${DROPPED_MARKER}`]);
    expect(store.state.events.at(-1)).toMatchObject({ type: 'error', detail: 'stream failed/stalled' });
  });

  it('Stop during a held stream stores the text with "(stopped)" and shows no banner', async () => {
    const { store, road, messages, events } = setup([chat('c')]);
    road.sendFromComposer({ text: 'hi [fake:hold]' });
    await until(async () => (await held(openrouter)) === 1, 'the held stream');
    await until(() => (store.state.generations.c?.[0]?.text ?? '').includes('This '), 'the text so far painted');
    road.stopChat('c');
    await road.idle();
    await release(openrouter);
    expect(messages()[1].content).toBe(`Hello from the fake OpenRouter. This${STOPPED_MARKER}`);
    expect(messages()[1].interrupted).toBe(true);
    expect(store.state.appError).toBeNull();
    expect(events()).toEqual(['gen_start', 'aborted']);
  });

  it('Answer now keeps the text so far as the finished reply', async () => {
    const { store, road, messages, events } = setup([chat('c')]);
    road.sendFromComposer({ text: 'hi [fake:hold]' });
    await until(() => (store.state.generations.c?.[0]?.text ?? '').includes('This '), 'the text so far painted');
    road.answerNow('c');
    await road.idle();
    await release(openrouter);
    expect(messages()[1].content).toBe('Hello from the fake OpenRouter. This');
    expect(messages()[1].interrupted).toBeUndefined();
    expect(events()).toEqual(['gen_start', 'gen_done']);
  });

  it('when the normal commit fails, the journal guard stores the streamed text once, marked as recovered', async () => {
    const { store, road, messages, events } = setup([chat('c')]);
    const commit = store.commitConversation;
    let failed = false;
    store.commitConversation = async (c) => {
      if (!failed && c.messages.some((m) => m.role === 'assistant')) {
        failed = true;
        throw new Error('commit broke');
      }
      return commit(c);
    };
    road.sendFromComposer({ text: 'hi' });
    await road.idle();
    expect(messages().filter((m) => m.role === 'assistant').map((m) => m.content)).toEqual([
      `Hello from the fake OpenRouter. This reply arrives in several chunks.${RECOVERED_MARKER}`,
    ]);
    expect(events()).toContain('journal_recovered');
  });

});
