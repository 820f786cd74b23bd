// @vitest-environment node
// One run of a reply against the fake providers: what each send puts on the
// wire (read from the fakes' logs) and the reply stored under its question.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useFakeProviders } from '../../providers/test-fakes';
import { chatBodies, testChat as chat } from '../test-store';
import { firstUsableModelOf } from '../../models/usable-model';
import { COPY_FIELDS_NOTE } from './request-messages';
import { OR_MODEL, SETTINGS, setup } from './test-road';

const { venice, openrouter } = useFakeProviders('venice', 'openrouter');
afterEach(() => void vi.useRealTimers());

describe('a send and its request', () => {
  it.each([
    ['with the minimal prompt', true, [['system', 'Be brief.'], ['user', 'Hello']]],
    ['with the notes', false, [['system', 'Be brief.'], ['system', COPY_FIELDS_NOTE], ['user', 'Hello']]],
  ])('OpenRouter %s: one streamed request with the list, the reply stored under its question', async (_name, minimalPrompt, wire) => {
    const { store, road, messages, events } = setup([chat('c')], { settings: { ...SETTINGS, minimalPrompt } });
    expect(road.sendFromComposer({ text: 'Hello' })).toEqual({ accepted: true, chatId: 'c' });
    await road.idle();
    const [body, ...more] = await chatBodies(openrouter);
    expect(more).toEqual([]);
    expect(body.model).toBe(OR_MODEL);
    expect(body.stream).toBe(true);
    expect(body.temperature).toBe(SETTINGS.temperature);
    expect(body.messages.map((m: { role: string; content: string }) => [m.role, m.content])).toEqual(wire);
    const [question, reply] = messages();
    expect(question).toMatchObject({ role: 'user', content: 'Hello' });
    expect(reply).toMatchObject({
      role: 'assistant', content: 'Hello from the fake OpenRouter. This reply arrives in several chunks.', model: OR_MODEL,
      host: 'z-ai', promptTokens: expect.any(Number), tokensOut: expect.any(Number), costUsd: expect.any(Number),
    });
    expect(reply.interrupted).toBeUndefined();
    const stored = store.state.conversations.find((c) => c.id === 'c')!;
    expect(stored).toMatchObject({ title: 'Hello', lastApiDevice: 'device-1' });
    expect(store.state.generations).toEqual({});
    expect(events()).toEqual(['gen_start', 'gen_done']);
  });

  it('Venice: the chat model goes out with its parameters; "/web" and "/plan" are taken off the text', async () => {
    const { road, messages } = setup([chat('v', { model: 'gemma-4-uncensored' })]);
    expect(road.sendFromComposer({ text: '/web /plan: where next?' }).accepted).toBe(true);
    await road.idle();
    const [body] = await chatBodies(venice);
    expect(body.model).toBe('gemma-4-uncensored');
    expect(body.venice_parameters).toMatchObject({ enable_web_search: 'on', include_venice_system_prompt: true });
    expect(body.messages.at(-1)).toEqual({ role: 'user', content: '[out-of-story planning] where next?' });
    expect(messages().map((m) => [m.role, m.plan])).toEqual([['user', true], ['assistant', true]]);
    expect(messages()[1].content).toBe('Hello from the fake Venice. This reply arrives in several chunks.');
  });

  it('a chat whose model has no key falls back to a model that has one; with no usable key at all the send is refused', async () => {
    const veniceOnly = { ...SETTINGS, openrouterApiKey: '' };
    const { road, messages } = setup([chat('c')], { settings: veniceOnly });
    expect(road.sendFromComposer({ text: 'Hello' }).accepted).toBe(true);
    await road.idle();
    const [body] = await chatBodies(venice);
    expect(body.model).toBe(firstUsableModelOf('venice'));
    expect(messages()[1]).toMatchObject({ role: 'assistant', model: body.model });
    expect(await chatBodies(openrouter)).toEqual([]);

    const none = setup([chat('n')], { settings: { ...SETTINGS, apiKey: '', openrouterApiKey: '' } });
    expect(none.road.sendFromComposer({ text: 'Hello' })).toEqual({ accepted: false });
    expect(none.store.state.appError).toBe('No OpenRouter API key set — add one in Settings, or pick a model from another provider.');
  });

});
