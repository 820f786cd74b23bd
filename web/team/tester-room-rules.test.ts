// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildCallInPacket, callInContext, normalizeCallIn, CALL_IN_SYSTEM } from './call-in';
import { modelTestMessages, settleInterrupted, winnerOwed, winsOf, type ModelTestReply, type ModelTestState } from './model-test';
import {
  ROOM_USER, lastRoomExchange, mergeSameRole, messageUsageText, parseMentions, roomAgentMessages, roomAgentSystem, roomNotice, roomUsage, roomUsageText, roomView, routeAgentReply,
  type RoomAgent, type RoomMessage,
} from './agent-room-rules';
import type { Message } from '../storage/records';

describe('call in', () => {
  const messages: Message[] = [
    { id: '1', role: 'user', content: 'q1', attachmentsText: '[Attached file: a.txt]' },
    { id: '2', role: 'assistant', content: 'a1' },
    { id: '3', role: 'assistant', content: 'warm', ping: true },
    { id: '4', role: 'user', content: 'q2' },
  ];
  it.each([
    [0, ''],
    [2, 'assistant: a1\n\nuser: q2'],
    [-1, 'user: q1\n[Attached file: a.txt]\n\nassistant: a1\n\nuser: q2'],
    [24, 'user: q1\n[Attached file: a.txt]\n\nassistant: a1\n\nuser: q2'],
  ])('context of %s messages', (count, text) => expect(callInContext(messages, count)).toBe(text));

  it('normalises a stored count to one of the six values', () => {
    expect(normalizeCallIn({ model: 'z-ai/glm-5.3', messageCount: 5 })).toEqual({ model: 'z-ai/glm-5.3', messageCount: 6 });
    expect(normalizeCallIn(undefined)).toEqual({ model: '', messageCount: 6 });
    expect(normalizeCallIn({ messageCount: -1 }).messageCount).toBe(-1);
  });

  const keys = { apiKey: 'v', openrouterApiKey: 'or' };
  it.each([
    [{ model: 'nope/none', messageCount: 6 }, 'q', keys, 'Choose a specialist model above Call In.'],
    [{ model: 'z-ai/glm-5.3', messageCount: 5 }, 'q', keys, 'Choose how many recent messages to include.'],
    [{ model: 'z-ai/glm-5.3', messageCount: 6 }, '  \n', keys, 'Enter your question in the composer.'],
    [{ model: 'z-ai/glm-5.3', messageCount: 6 }, 'q', { apiKey: 'v', openrouterApiKey: '' }, /No OpenRouter API key set/],
  ])('refuses a bad packet %#', (config, question, settings, error) => {
    const packet = buildCallInPacket(config, question, '', settings);
    expect('error' in packet && packet.error).toMatch(error);
  });

  it('a packet carries the trimmed question and the context as JSON', () => {
    expect(buildCallInPacket({ model: 'z-ai/glm-5.3', messageCount: 0 }, '  why?  ', '', keys)).toEqual({ model: 'z-ai/glm-5.3', system: CALL_IN_SYSTEM, user: '{"question":"why?","context":""}' });
  });
});

describe('model test history', () => {
  const reply = (id: string, model: string, text: string, status: ModelTestReply['status'] = 'done'): ModelTestReply => ({ id, model, text, status });
  const arena = (contextMode: ModelTestState['contextMode'], rounds: ModelTestState['rounds']): ModelTestState => ({ models: ['a/one', 'b/two', 'a/one'], hosts: [null, null, null], contextMode, rounds });
  const round1 = { id: 'r1', prompt: 'P1', at: 1, replies: [reply('x', 'a/one', 'A says', 'error'), reply('y', 'b/two', 'B says'), reply('z', 'a/one', 'A again')] };
  const failedRound = { id: 'r0', prompt: 'lost', at: 0, replies: [reply('f', 'a/one', '', 'error'), reply('g', 'b/two', '  ')] };
  const texts = (m: { role: string; content: string }[]) => m.map((x) => `${x.role}:${x.content}`);

  it.each([
    ['winner: the crowned reply', 'winner', { ...round1, winnerId: 'z' }, 'a/one', ['user:P1', 'assistant:A again', 'user:next']],
    ['winner: none crowned → the first finished', 'winner', round1, 'a/one', ['user:P1', 'assistant:B says', 'user:next']],
    ['own: the first finished reply of that model', 'own', round1, 'a/one', ['user:P1', 'assistant:A again', 'user:next']],
    ['own: no usable reply of its own → the prompt is left out', 'own', { ...round1, replies: [reply('x', 'a/one', 'A', 'error'), reply('y', 'b/two', 'B')] }, 'a/one', ['user:next']],
    ['all: every usable reply, labelled', 'all', round1, 'b/two', ['user:P1', 'assistant:[b/two]:\nB says\n\n———\n\n[a/one]:\nA again', 'user:next']],
  ] as const)('%s', (_, mode, round, model, expected) => {
    const out = modelTestMessages({ systemPromptOn: false }, arena(mode, [failedRound, { ...round, replies: [...round.replies] }]), model, 'next');
    expect(texts(out.filter((m) => m.role !== 'system'))).toEqual(expected);
  });

  it('the system text joins preferences, skill and, in "all", the contender note', () => {
    const [system] = modelTestMessages({ systemPrompt: ' Be kind ', userSkill: 'Skill', userSkillOn: true }, arena('all', []), 'a/one', 'p');
    expect(system.content).toBe('Be kind\n\nSkill\n\nYou are a/one, one of 3 AI models answering the same prompts in parallel. Prior turns show every contender\'s answer, labeled. Write only YOUR OWN next answer — never speak for the other models.');
    expect(modelTestMessages({ systemPrompt: 'x', systemPromptOn: false }, arena('winner', []), 'a/one', 'p')).toEqual([{ role: 'user', content: 'p' }]);
  });

  it('a winner is owed only in "winner" mode after a finished reply; wins count by model; a streaming reply settles as interrupted', () => {
    expect(winnerOwed(arena('winner', [round1]))).toBe(true);
    expect(winnerOwed(arena('winner', [{ ...round1, winnerId: 'y' }]))).toBe(false);
    expect(winnerOwed(arena('winner', [{ ...failedRound, replies: [reply('f', 'a/one', 'x', 'error')] }]))).toBe(false);
    expect(winnerOwed(arena('all', [round1]))).toBe(false);
    expect(winsOf(arena('winner', [{ ...round1, winnerId: 'z' }, { ...round1, id: 'r2', winnerId: 'y' }]), 'a/one')).toBe(1);
    const settled = settleInterrupted(arena('winner', [{ ...round1, replies: [reply('s', 'a/one', '', 'streaming')] }]));
    expect(settled.rounds[0].replies[0]).toMatchObject({ status: 'error', error: 'Interrupted.' });
  });
});

describe('agent room', () => {
  const agent = (id: string, name: string, extra: Partial<RoomAgent> = {}): RoomAgent => ({ id, name, color: '#000', notify: true, createdAt: 0, ...extra });
  const ann = agent('ann', 'Ann');
  const annMarie = agent('am', 'Ann Marie', { title: 'the editor' });
  const bo = agent('bo', 'Bo');
  const agents = [ann, annMarie, bo];

  it.each([
    ['@Ann Marie, can you look?', ['am'], []],
    ['@ann and @Bo and @ann again', ['ann', 'bo'], []],
    ['@ Ann', [], []],
    ['@Zed and @zed, and @Bo', ['bo'], ['Zed', 'zed']],
    ['mail me at x@y', [], ['y']],
  ])('parseMentions %j', (text, ids, unknown) => expect(parseMentions(text, agents)).toEqual({ ids, unknown }));

  const msg = (id: string, from: string, to: string[], text = id, extra: Partial<RoomMessage> = {}): RoomMessage => ({ id, at: 1, from, to, text, depth: 1, ...extra });
  const log = [msg('m1', ROOM_USER, ['ann']), msg('m2', 'ann', ['bo']), msg('m3', 'bo', ['am']), msg('m4', 'ann', [ROOM_USER])];

  it('each viewer sees its own traffic and one fold per run of the rest', () => {
    expect(roomView(log, ROOM_USER).map((i) => (i.kind === 'message' ? i.msg.id : `fold ${i.count} ${i.agentIds}`))).toEqual(['m1', 'fold 2 ann,bo,am', 'm4']);
    const nameOf = (id: string) => (id === ROOM_USER ? 'You' : agents.find((a) => a.id === id)?.name ?? 'someone');
    const seen = mergeSameRole(roomAgentMessages(bo, log, agents, nameOf)).map((m) => `${m.role}:${m.content}`);
    expect(seen.slice(1)).toEqual(['user:[1 message between Ann that you were not part of]\nAnn: m2', 'assistant:m3', 'user:[1 message between Ann that you were not part of]']);
  });

  it('the system prompt names the agent and the others', () => {
    expect(roomAgentSystem(annMarie, agents).split('\n').slice(0, 5)).toEqual(['You are Ann Marie, the editor.', '', 'You are one of several agents in a shared room, along with the user.', 'The others are: Ann, Bo.', '']);
    expect(roomAgentSystem(agent('s', 'Solo', { description: ' Writes. ' }), [])).toMatch(/^You are Solo\.\nWrites\.\n\n.*\nYou are the only agent so far\./);
  });

  it.each([
    ['answers its asker, brings in a new agent one hop deeper', 1, 'ask @Bo and @Ann', [['user', 1, false], ['bo', 2, true]], []],
    ['at the depth limit only its asker is answered', 3, 'ask @Bo', [['user', 3, false]], ['bo']],
    ['itself and its asker are not re-addressed', 2, '@Ann Marie @Ann', [['ann', 2, false]], []],
  ])('routeAgentReply: %s', (_, depth, text, deliveries, blocked) => {
    const replyTo = text.startsWith('@Ann Marie') ? 'ann' : ROOM_USER;
    const self = text.startsWith('@Ann Marie') ? annMarie : ann;
    expect(routeAgentReply(text, self, replyTo, agents, depth)).toEqual({ deliveries: deliveries.map(([to, d, pending]) => ({ to, depth: d, pending })), blocked });
  });

  it('notices cut at 90 characters, only for unviewed agents that notify', () => {
    const to = (text: string) => msg('n', 'ann', [ROOM_USER], text);
    expect(roomNotice(ann, to('a'.repeat(90)), ROOM_USER)?.text).toBe(`Ann: ${'a'.repeat(90)}`);
    expect(roomNotice(ann, to('a'.repeat(95)), ROOM_USER)?.text).toBe(`Ann: ${'a'.repeat(89)}…`);
    expect(roomNotice(ann, to('  two \n lines '), ROOM_USER)?.text).toBe('Ann: two lines');
    expect(roomNotice(ann, to('x'), 'ann')).toBeUndefined();
    expect(roomNotice({ ...ann, notify: false }, to('x'), ROOM_USER)).toBeUndefined();
    expect(roomNotice(ann, msg('n', 'ann', ['bo'], 'x'), ROOM_USER)).toBeUndefined();
  });

  it('usage texts', () => {
    const used = [msg('a', 'ann', ['user'], 'a', { usage: { inTok: 1500, outTok: 20, usd: 0.00005 } }), msg('b', 'bo', ['user'], 'b', { usage: { inTok: 10, outTok: 2 } })];
    expect(roomUsageText(roomUsage([]))).toBe('no calls yet');
    expect(roomUsageText(roomUsage(used))).toBe('2 calls · 1.5k in / 22 out · <$0.0001+');
    expect(roomUsageText(roomUsage(used, 'ann'))).toBe('1 call · 1.5k in / 20 out · <$0.0001');
    expect(messageUsageText({ inTok: 10, outTok: 2, usd: 1.234 })).toBe('10→2 · $1.23');
    expect(messageUsageText({ inTok: 10, outTok: 2, usd: 0.5 })).toBe('10→2 · $0.5000');
    expect(messageUsageText({ inTok: 10, outTok: 2 })).toBe('10→2');
  });

  it('the roster line follows the newest exchange', () => {
    const nameOf = (id: string) => agents.find((a) => a.id === id)?.name ?? 'someone';
    expect(lastRoomExchange([], 'ann', nameOf)).toBe('No messages yet');
    expect(lastRoomExchange([msg('1', ROOM_USER, ['ann'], 'hi', { pending: true })], 'ann', nameOf)).toBe("You're waiting on me");
    expect(lastRoomExchange([msg('1', 'bo', ['ann'], 'hi', { pending: true })], 'ann', nameOf)).toBe('Bo is waiting on me');
    expect(lastRoomExchange([msg('1', 'ann', ['bo', 'am'], 'hi')], 'ann', nameOf)).toBe('Sent Bo, Ann Marie: hi');
    expect(lastRoomExchange([msg('1', 'ann', [ROOM_USER], 'hi')], 'ann', nameOf)).toBe('hi');
  });
});
