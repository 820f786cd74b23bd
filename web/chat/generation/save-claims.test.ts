// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { useFakeProviders } from '../../providers/test-fakes';
import { modelCalls, TEST_SETTINGS, testChat, testStore } from '../test-store';
import { createChatRoad } from './chat-road';
import { ARM_HINT, ARMED_NO_TAG, UNARMED_CLAIM, correctSaveClaims } from './save-claims';

const { openrouter } = useFakeProviders('openrouter');

describe('save claims while saving needs the Document flag', () => {
  const nothing = (why: string) => `\n\n> ⚠ **Nothing was saved.** ${why}`;
  it.each<[string, string, { armed: boolean; wrote: boolean; question: string }, string, string | undefined]>([
    ['a typed 📎 line on an unarmed message', 'Here it is.\n📎 *Artifact: Map* done\nBye.', { armed: false, wrote: false, question: 'the map' }, `Here it is.\n\nBye.${nothing(UNARMED_CLAIM)}`, 'unarmed save claim corrected'],
    ['"I\'ve saved" on an armed message', "I've saved the map for you.", { armed: true, wrote: false, question: 'save the map' }, `I've saved the map for you.${nothing(ARMED_NO_TAG)}`, 'armed, no tag emitted'],
    ['"STORED" in capitals', 'The map is STORED.', { armed: false, wrote: false, question: 'x' }, `The map is STORED.${nothing(UNARMED_CLAIM)}`, 'unarmed save claim corrected'],
    ['a claim inside a longer word', 'The unsaved changes remain.', { armed: false, wrote: false, question: 'x' }, 'The unsaved changes remain.', undefined],
    ['a reply that really wrote', "I've saved it.\n📎 *Artifact: Map*", { armed: true, wrote: true, question: 'save it' }, "I've saved it.\n📎 *Artifact: Map*", undefined],
    ['a request to save on an unarmed message', 'Here is the map.', { armed: false, wrote: false, question: 'Please keep this as a note' }, `Here is the map.\n\n${ARM_HINT}`, 'save asked while unarmed'],
    ['"add this to my library"', 'The map.', { armed: false, wrote: false, question: 'add this to my library' }, `The map.\n\n${ARM_HINT}`, 'save asked while unarmed'],
    ['a request to save on an armed message', 'The map.', { armed: true, wrote: false, question: 'save it' }, 'The map.', undefined],
  ])('%s', (_what, reply, input, content, detail) => {
    const out = correctSaveClaims(reply, input);
    expect(out.content).toBe(content);
    expect(out.event?.detail).toBe(detail);
  });
});

describe('save claims on the send road', () => {
  it.each<[string, boolean, string, string, string, string[]]>([
    ['a claimed save on an unarmed message is corrected', true, 'Write a poem', "Roses are red. I've saved it.", `Roses are red. I've saved it.\n\n> ⚠ **Nothing was saved.** ${UNARMED_CLAIM}`, ['artifact_false_claim']],
    ['an armed message that really saved is left alone', true, '/doc Write a poem', '<artifact title="Poem">Roses are red.</artifact>', '📎 *Artifact: Poem* *(+1)*', []],
    ['a request to save while unarmed gets the hint', true, 'Save this poem for me', 'Roses are red.', `Roses are red.\n\n${ARM_HINT}`, ['artifact_arm_hint']],
    ['with simple artifacts off nothing is corrected', false, 'Write a poem', "Roses are red. I've saved it.", "Roses are red. I've saved it.", []],
  ])('%s', async (_what, simple, question, answer, stored, logged) => {
    const { store, current, events } = testStore([testChat('c')], { ...TEST_SETTINGS, simpleArtifacts: simple });
    const road = createChatRoad(store, { streamChatCompletion: modelCalls.streamChatCompletion, deviceId: () => 'device-1' });
    await openrouter.configure({ replies: [answer] });
    road.sendFromComposer({ text: question });
    await road.idle();
    expect(current().messages[1].content).toBe(stored);
    expect(['artifact_false_claim', 'artifact_arm_hint'].filter((t) => events(t).length)).toEqual(logged);
  });
});
