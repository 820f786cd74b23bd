// @vitest-environment node
// Index cards written in the background for the selected chat, against the fake OpenRouter.
import { describe, expect, it } from 'vitest';
import type { Conversation } from '../../storage/records';
import { DEFAULT_SETTINGS, type Settings } from '../../storage/settings';
import { createModelCalls } from '../../providers/dispatcher';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { CARD_SYSTEM, startIndexCards, unfenced } from './index-cards';
import { contentSignature } from '../../storage/artifact-rules';
import { heldStreams, releaseStreams, testStore } from '../test-store';

const { openrouter } = useFakeProviders('openrouter');
const SETTINGS: Settings = { ...DEFAULT_SETTINGS, openrouterApiKey: 'sk-or-test-key' };
const calls = createModelCalls<Settings>({ recordProviderCharge: async () => undefined, liveModels: async () => [] });
const long = (word: string) => `${word} `.repeat(400).trim();

function setup(chat: Conversation, settings = SETTINGS) {
  const { store } = testStore([chat], settings);
  const artifacts = () => store.state.conversations[0].artifacts!;
  return { store, artifacts };
}

const cardRequests = async () => (await openrouter.log('/api/v1/chat/completions')).map((r) => r.body as Record<string, any>);

describe('index cards', () => {
  it('writes a card for each long advanced document, one at a time, and again when its content changes', async () => {
    const docs = [
      { id: 'a', name: 'Atlas', content: long('alpha'), scope: 'ondemand' as const, cardIndex: true },
      { id: 'b', name: 'Short', content: 'too short', scope: 'ondemand' as const, cardIndex: true },
      { id: 'c', name: 'Always', content: long('gamma') },
      { id: 'd', name: 'Indexed', content: long('delta'), scope: 'ondemand' as const },
    ];
    const { store, artifacts } = setup({ id: 'c1', title: 't', mode: 'single', model: 'z-ai/glm-5.2', messages: [], artifacts: docs, createdAt: 1, updatedAt: 1 });
    startIndexCards(store, { streamChatCompletion: calls.streamChatCompletion });
    await until(() => typeof artifacts()[0].card === 'string', 'the first card');
    expect(artifacts()[0]).toMatchObject({ card: 'Hello from the fake OpenRouter. This reply arrives in several chunks.', cardSrc: contentSignature(long('alpha')) });
    expect(artifacts().slice(1).map((a) => a.card)).toEqual([undefined, undefined, undefined]);
    const [request] = await cardRequests();
    expect(request).toMatchObject({ model: 'z-ai/glm-5.2', temperature: 0.2 });
    expect(request.messages[0]).toEqual({ role: 'system', content: CARD_SYSTEM });
    expect(request.messages[1].content).toBe(`Write the index card for the document below — AT MOST about 100 words.\n\n${long('alpha')}`);

    const chat = store.state.conversations[0];
    store.set({ conversations: [{ ...chat, artifacts: [{ ...artifacts()[0], content: long('omega') }, ...artifacts().slice(1)] }] });
    await until(() => artifacts()[0].cardSrc === contentSignature(long('omega')), 'the card of the new content');
    expect(await cardRequests()).toHaveLength(2);
  });

  it('a failed card stores nothing and is tried again on a later change; nothing runs with artifacts off', async () => {
    const doc = { id: 'a', name: 'Atlas', content: long('alpha'), scope: 'ondemand' as const, cardIndex: true };
    const chat: Conversation = { id: 'c1', title: 't', mode: 'single', model: 'fake/500', messages: [], artifacts: [doc], createdAt: 1, updatedAt: 1 };
    const { store, artifacts } = setup(chat);
    let settled = 0;
    startIndexCards(store, { streamChatCompletion: (s, r) => calls.streamChatCompletion(s, r).finally(() => settled++) });
    await until(() => settled === 1, 'the failing call');
    expect(artifacts()[0].card).toBeUndefined();
    store.set({ conversations: [{ ...store.state.conversations[0], model: 'z-ai/glm-5.2', artifacts: [doc, { id: 'n', name: 'New', content: 'x' }] }] });
    await until(() => typeof artifacts()[0].card === 'string', 'the card on the retry');

    const asked: unknown[] = [];
    const spy = { streamChatCompletion: async (_s: Settings, r: unknown) => (asked.push(r), '') };
    const off = setup({ ...chat, model: 'z-ai/glm-5.2' }, { ...SETTINGS, artifactsEnabled: false });
    startIndexCards(off.store, spy);
    off.store.set({ activeChatId: 'c1' });
    expect(asked).toEqual([]);
    off.store.set({ settings: SETTINGS });
    expect(asked).toHaveLength(1);
  });

  it('a card that arrives after another document changed is kept, since its own document did not', async () => {
    const held = { id: 'a', name: 'Atlas', content: `${long('alpha')} [fake:hold]`, scope: 'ondemand' as const, cardIndex: true };
    const other = { id: 'b', name: 'Notes', content: 'short' };
    const { store, artifacts } = setup({ id: 'c1', title: 't', mode: 'single', model: 'z-ai/glm-5.2', messages: [], artifacts: [held, other], createdAt: 1, updatedAt: 1 });
    startIndexCards(store, { streamChatCompletion: calls.streamChatCompletion });
    await until(async () => (await heldStreams(openrouter)) === 1, 'the card call in flight');
    const chat = store.state.conversations[0];
    store.set({ conversations: [{ ...chat, artifacts: [chat.artifacts![0], { ...other, content: 'changed' }] }] });
    await releaseStreams(openrouter);
    await until(() => artifacts()[0].cardSrc === contentSignature(held.content), 'the card kept');
    expect(artifacts()[1].content).toBe('changed');
  });

  it('a reply wrapped whole in a code fence is unwrapped', () => {
    expect(unfenced('```markdown\n# Card\n- fact\n```')).toBe('# Card\n- fact');
    expect(unfenced('Text with ``` inside')).toBe('Text with ``` inside');
  });
});
