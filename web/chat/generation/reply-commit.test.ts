// @vitest-environment node
// The end of a finished run against the fake providers: the spoken gist, the
// rescue of a reply of reasoning only, and a save that fails in the store.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SAVE_FAILED_TEXT } from '../../store/frame-store';
import { useFakeProviders } from '../../providers/test-fakes';
import { chatBodies, testChat as chat } from '../test-store';
import { SETTINGS, setup } from './test-road';

const { openrouter } = useFakeProviders('venice', 'openrouter');
afterEach(() => void vi.useRealTimers());

describe('a reply that does not finish normally is kept once, with what arrived', () => {
  it.each([
    ['voice mode moves the spoken gist into the summary Speak reads', true, { content: 'The full answer.', sayText: 'The gist, spoken.' }],
    ['without voice mode the reply stays as it came', false, { content: '<say>The gist, spoken.</say>\n\nThe full answer.' }],
  ])('%s', async (_name, voiceMode, stored) => {
    await openrouter.configure({ replies: ['<say>The gist, spoken.</say>\n\nThe full answer.'] });
    const { road, messages } = setup([chat('c')], { settings: { ...SETTINGS, voiceMode } });
    road.sendFromComposer({ text: 'Plan the trip' });
    await road.idle();
    expect(messages()[1]).toMatchObject(stored);
    if (!voiceMode) expect(messages()[1].sayText).toBeUndefined();
  });

  it('a voice reply that is only its spoken gist is saved as a finished reply with its charge', async () => {
    await openrouter.configure({ replies: ['<say>Just the gist.</say>'] });
    const { store, road, messages } = setup([chat('c')], { settings: { ...SETTINGS, voiceMode: true } });
    road.sendFromComposer({ text: 'Quick one' });
    await road.idle();
    expect(messages()).toHaveLength(2);
    expect(messages()[1]).toMatchObject({ content: 'Just the gist.', sayText: 'Just the gist.', costUsd: expect.any(Number), tokensOut: expect.any(Number) });
    expect([messages()[1].interrupted, messages()[1].recovered]).toEqual([undefined, undefined]);
    expect(store.state.appError).toBeFalsy();
  });

  it('a reply of reasoning only is answered by a rescue call with reasoning off and no tools to lose a save through', async () => {
    const { road, messages } = setup([chat('c')], { settings: { ...SETTINGS, artifactsEnabled: true } });
    road.sendFromComposer({ text: 'think [fake:reasoning-only]' });
    await road.idle();
    const [first, rescue] = await chatBodies(openrouter);
    expect((first.tools as { function?: { name: string } }[]).map((t) => t.function?.name)).toContain('save_artifact');
    expect(rescue.tools).toBeUndefined();
    expect(rescue.reasoning).toEqual({ enabled: false });
    expect(rescue.messages.slice(-2).map((m: { role: string; content: string }) => [m.role, m.content.split('\n')[0]])).toEqual([
      ['assistant', 'My reasoning so far:'],
      ['user', expect.stringMatching(/^Stop reasoning now and write your COMPLETE final answer/)],
    ]);
    expect(messages()[1]).toMatchObject({
      content: 'Hello from the fake OpenRouter. This reply arrives in several chunks.',
      reasoning: expect.stringContaining('Thinking about the request.'),
      nudge: { reason: 'empty-after-thinking', produced: true },
    });
  });

  it('a failed save keeps the reply in the window and says so in the banner', async () => {
    const { store, road, messages } = setup([chat('c')], { failSaves: true });
    road.sendFromComposer({ text: 'hi' });
    await road.idle();
    expect(messages().map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(store.state.appError).toMatch(new RegExp(`^${SAVE_FAILED_TEXT.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} disk full`));
  });
});
