// @vitest-environment node
// The Agent Room's answering chain against the fake OpenRouter, read back from its request log.
import { describe, expect, it } from 'vitest';
import { until, useFakeProviders } from '../providers/test-fakes';
import { TEST_SETTINGS, chatBodies, heldStreams, modelCalls, releaseStreams } from '../chat/test-store';
import type { Settings } from '../storage/settings';
import { createAgentRoom } from './agent-room';
import type { AgentRoomState, RoomAgent } from './agent-room-rules';

const { openrouter } = useFakeProviders('openrouter');

const agent = (name: string): RoomAgent => ({ id: name.toLowerCase(), name, color: '#7c6cf0', notify: true, createdAt: 1 });

async function openRoom(names: string[], settings: Partial<Settings> = {}) {
  const saved: AgentRoomState[] = [];
  let n = 0;
  const room = createAgentRoom({
    streamChatCompletion: modelCalls.streamChatCompletion,
    settings: () => ({ ...TEST_SETTINGS, model: 'z-ai/glm-5.2', ...settings }),
    loadRoom: async () => ({ agents: names.map(agent), log: [], seen: {} }),
    saveRoom: async (r) => void saved.push(r),
    newId: () => `m${++n}`,
  });
  await room.load();
  const log = () => room.get().room.log.map((m) => [m.from, m.to.join(','), m.depth, m.pending === true]);
  return { room, saved, log };
}

/** Which agent each request spoke for, in the order they reached the fake. */
const speakers = async () => (await chatBodies(openrouter)).map((b) => /^You are (\w+)/.exec(b.messages[0].content)![1]);

describe('agent room chain', () => {
  it('a mention chain stops at depth 3 and the note names the blocked agent', async () => {
    await openrouter.configure({ rules: [
      { system: 'You are Ann.', text: 'Asking @Bo.' },
      { system: 'You are Bo.', text: 'Passing to @Cy.' },
      { system: 'You are Cy.', text: 'Over to @Di then.' },
    ] });
    const t = await openRoom(['Ann', 'Bo', 'Cy', 'Di']);
    expect(await t.room.send('@Ann start')).toBe(true);
    expect(await speakers()).toEqual(['Ann', 'Bo', 'Cy']);
    expect(t.log()).toEqual([
      ['user', 'ann', 0, false],
      ['ann', 'user', 1, false],
      ['ann', 'bo', 2, false],
      ['bo', 'ann', 2, false],
      ['bo', 'cy', 3, false],
      ['cy', 'bo', 3, false],
    ]);
    expect(t.room.get().note).toBe('Cy tried to bring in Di, but the chain hit its 3-hop limit and stopped.');
    expect(t.room.get().notices.map((n) => n.text)).toEqual(['Ann: Asking @Bo.']);
    // Bo sees only its own traffic; the user's message to Ann is folded.
    const bo = (await chatBodies(openrouter))[1].messages.slice(1);
    expect(bo).toEqual([{ role: 'user', content: '[2 messages between Ann that you were not part of]\nAnn: Asking @Bo.' }]);
    expect(t.room.get().room.log[1].usage).toMatchObject({ inTok: expect.any(Number), outTok: expect.any(Number) });
    expect(t.room.get().room.log[2].usage).toBeUndefined();
    expect(t.saved.at(-1)).toEqual(t.room.get().room);
  });

  it('answers run one after another, sending is refused meanwhile, and a mentioned co-recipient answers twice in send order', async () => {
    await openrouter.configure({ rules: [
      { system: 'You are Ann.', text: 'Bo, over to you: @Bo', hold: true },
      { system: 'You are Bo.', text: 'Noted.' },
    ] });
    const t = await openRoom(['Ann', 'Bo']);
    const sending = t.room.send('@Ann @Bo plan it');
    await until(async () => (await heldStreams(openrouter)) === 1, 'Ann held');
    expect(t.room.get().writing).toEqual(['ann']);
    expect(await t.room.send('@Bo jump the queue')).toBe(false);
    expect(await speakers()).toEqual(['Ann']);
    await releaseStreams(openrouter);
    await sending;
    expect(await speakers()).toEqual(['Ann', 'Bo', 'Bo']);
    expect(t.log()).toEqual([
      ['user', 'ann,bo', 0, false],
      ['ann', 'user', 1, false],
      ['ann', 'bo', 2, false],
      ['bo', 'ann', 2, false],
      ['bo', 'user', 1, false],
    ]);
    const second = (await chatBodies(openrouter))[2].messages;
    expect(second.at(-1)).toEqual({ role: 'assistant', content: 'Noted.' });
    expect(second[1].content).toBe('You (to Ann, Bo): @Ann @Bo plan it\n[1 message between Ann that you were not part of]\nAnn: Bo, over to you: @Bo');
    expect(t.room.get().writing).toEqual([]);
  });

  it.each([
    ['an empty answer', {}, [{ system: 'You are Ann.', text: '' }], 'Ann returned an empty reply — nothing was said.', 1],
    ['a failed call', { model: 'fake/500' }, [], /^Ann couldn't answer: /, 1],
  ] as const)('%s ends only its branch with a note and appends nothing', async (_, settings, rules, note, messages) => {
    await openrouter.configure({ rules: [...rules] });
    const t = await openRoom(['Ann'], settings);
    await t.room.send('hello');
    expect(t.room.get().note).toMatch(note);
    expect(t.log()).toHaveLength(messages);
    expect(t.room.get().writing).toEqual([]);
  });

  it('unknown names get a note and the message still reaches the viewed agent', async () => {
    const t = await openRoom(['Ann', 'Bo']);
    t.room.view('bo');
    await t.room.send('@Zed and @yan two, are you there?');
    expect(await speakers()).toEqual(['Bo']);
    expect(t.room.get().note).toBe('No agent called @Zed, @yan — check the roster.');
  });

  it('a reply cut off mid-stream is kept as partial', async () => {
    const t = await openRoom(['Ann', 'Bo']);
    t.room.view('bo');
    await t.room.send('are you there? [fake:drop]');
    expect(t.room.get().room.log.map((m) => [m.from, m.to, m.partial === true, m.pending === true])).toEqual([
      ['user', ['bo'], false, false],
      ['bo', ['user'], true, false],
    ]);
    expect(t.room.get().room.log[1].text).not.toBe('');
    expect(t.room.get().note).toMatch(/^Bo was cut off mid-reply — what arrived is kept below\. \(.+\)$/);
  });

  it('a stream that ends with neither a finish reason nor [DONE] is a cut-off answer', async () => {
    const t = await openRoom(['Ann']);
    await t.room.send('are you there? [fake:unterminated]');
    expect(t.room.get().room.log[1]).toMatchObject({ from: 'ann', partial: true });
    expect(t.room.get().room.log[1].text).not.toBe('');
    expect(t.room.get().note).toBe('Ann was cut off mid-reply — what arrived is kept below. (The stream ended before it finished.)');
  });

  it('a stalled stream is a cut-off answer, not a finished one', async () => {
    const room = createAgentRoom({
      streamChatCompletion: async (_, req) => {
        req.onDelta?.('Half an ');
        req.onStats?.({ totalMs: 1, thinkingMs: 0, maxGapMs: 1, bytesReceived: 1, truncated: false, toolCallCount: 0, stalled: true, completionTokens: 3 });
        return 'Half an ';
      },
      settings: () => TEST_SETTINGS,
      loadRoom: async () => ({ agents: [agent('Ann')], log: [], seen: {} }),
      saveRoom: async () => undefined,
      newId: () => `id${Math.random()}`,
    });
    await room.load();
    await room.send('go');
    expect(room.get().room.log[1]).toMatchObject({ from: 'ann', text: 'Half an ', partial: true, usage: { outTok: 3 } });
    expect(room.get().note).toBe('Ann was cut off mid-reply — what arrived is kept below. (The stream stalled.)');
  });
});

describe('agent room document', () => {
  it('writes nothing before it has loaded, then the whole room on every change; a removed agent keeps its messages', async () => {
    const saved: AgentRoomState[] = [];
    const room = createAgentRoom({
      streamChatCompletion: async () => 'x', settings: () => TEST_SETTINGS,
      loadRoom: async () => ({ agents: [agent('Ann')], log: [{ id: 'a', at: 1, from: 'ann', to: ['user'], text: 'hi', depth: 1 }], seen: {} }),
      saveRoom: async (r) => void saved.push(r), newId: () => 'new', now: () => 50,
    });
    room.addAgent();
    expect(saved).toEqual([]);
    await room.load();
    expect(room.get().room.agents.map((a) => a.name)).toEqual(['Ann']);
    const added = room.addAgent();
    expect(added).toMatchObject({ name: 'Agent 2', color: '#e0525f', notify: true });
    room.markSeen('ann');
    room.removeAgent('ann');
    expect(saved.at(-1)).toEqual({ agents: [added], log: [expect.objectContaining({ id: 'a' })], seen: { ann: 50 } });
  });

  it('an unreadable stored room starts empty', async () => {
    const room = createAgentRoom({ streamChatCompletion: async () => 'x', settings: () => TEST_SETTINGS, loadRoom: async () => null, saveRoom: async () => undefined, newId: () => 'n' });
    await room.load();
    expect(room.get().room).toEqual({ agents: [], log: [], seen: {} });
  });
});
