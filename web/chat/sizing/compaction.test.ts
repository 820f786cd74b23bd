// @vitest-environment node
// Compaction against the fake providers: the recap request, what the chat holds
// when the recap lands (also when a reply lands or a message is pinned while it
// runs), the "/compact" command, and the pure selection and trimming rules.
import { describe, expect, it } from 'vitest';
import type { Message } from '../../storage/records';
import { createChatRoad } from '../generation/chat-road';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { chatBodies, heldStreams, modelCalls, releaseStreams, TEST_SETTINGS, testChat, testStore } from '../test-store';
import { waitsForReply } from '../generation/send-commands';
import { createCompaction } from './compaction';
import { COMPACTION_FAILED, NOTHING_TO_COMPACT, RECAP_CUT_OFF, RECAP_REASONING_ONLY, RECAP_UNFINISHED, compactableIndexes, keepProtected, parseCompactCommand } from './compaction-rules';
import { trimMarker, trimRepetition } from '../generation/history-repetition';
import { ALREADY_QUOTED, NO_STABLE_IDS, quoteCompactedSpan, quotedSpan, searchCompacted, toggleSummaryLine } from './compacted-recall';

const { openrouter } = useFakeProviders('openrouter');
const RECAP = 'Hello from the fake OpenRouter. This reply arrives in several chunks.';

const turn = (id: string, role: 'user' | 'assistant', content: string, extra: Partial<Message> = {}): Message => ({ id, role, content, ...extra });
const history = (): Message[] => [
  turn('q1', 'user', 'Tell me about dragons [fake:hold]'),
  turn('a1', 'assistant', 'Dragons hoard gold.'),
  turn('q2', 'user', 'And wyverns?', { attachmentsText: '\n[notes.txt] two legs' }),
  turn('a2', 'assistant', 'Wyverns have two legs.'),
];

function setup(messages: Message[], settings = TEST_SETTINGS, extra = {}) {
  const frame = testStore([testChat('c', { messages, ...extra })], settings);
  const compaction = createCompaction(frame.store, { streamChatCompletion: modelCalls.streamChatCompletion, now: () => 5_000 });
  const road = createChatRoad(frame.store, { streamChatCompletion: modelCalls.streamChatCompletion, deviceId: () => 'device-1', runSlashCommand: compaction.runCommand });
  return { ...frame, compaction, road };
}

describe('compacting a chat', () => {
  it('asks for a recap of the unkept turns and folds exactly the ids it sent, though a reply lands and a message is pinned meanwhile', async () => {
    const { compaction, road, store, current } = setup(history());
    const done = compaction.compactChat('c', { keep: { ai: 0, user: 0 } });
    expect(compaction.busy()).toBe('Compacting…');
    await until(async () => (await heldStreams(openrouter)) === 1, 'the recap call held');
    expect(road.sendFromComposer({ text: 'And basilisks?' }).accepted).toBe(true);
    await road.idle();
    await store.commitConversation({ ...current(), messages: current().messages.map((m) => (m.id === 'a2' ? { ...m, pinned: true } : m)) });
    await releaseStreams(openrouter);
    expect(await done).toBe(true);

    const [recapCall] = await chatBodies(openrouter);
    expect(recapCall.temperature).toBe(0.3);
    expect(recapCall.messages[0].content).toBe(
      'You compress part of a conversation into a compact recap so it can continue with far less context.\n' +
        'Preserve everything that matters going forward: names, facts, decisions, the state of any story/characters, established preferences, and unresolved threads. Drop pleasantries and redundancy. Use tight headings or bullets. Be thorough but dense.',
    );
    expect(recapCall.messages[1].content).toBe(
      'Turns to compact:\n\nUSER: Tell me about dragons [fake:hold]\n\nASSISTANT: Dragons hoard gold.\n\nUSER: And wyverns?\n[notes.txt] two legs\n\nASSISTANT: Wyverns have two legs.',
    );
    const chat = current();
    expect(chat.messages.map((m) => [m.content.slice(0, 14), m.compacted ?? false])).toEqual([
      ['Tell me about ', true], ['Dragons hoard ', true], ['And wyverns?', true], ['Wyverns have t', false], ['And basilisks?', false], [RECAP.slice(0, 14), false],
    ]);
    expect(chat).toMatchObject({ summary: RECAP, summaryExcluded: [], compactGen: 1, compactedCount: 3, compactedAt: 5_000 });
    expect(compaction.busy()).toBeNull();
  });

  it('a second pass merges into the recap without its excluded lines and counts the pass', async () => {
    const { compaction, current } = setup(
      [turn('q0', 'user', 'old', { compacted: true, compactedGen: 1 }), ...history().map((m) => ({ ...m, content: m.content.replace(' [fake:hold]', '') }))],
      TEST_SETTINGS,
      { summary: 'line a\nline b\nline c', summaryExcluded: [1], compactGen: 1 },
    );
    expect(await compaction.compactChat('c', { keep: { ai: 1, user: 1 }, focus: 'the gold' })).toBe(true);
    const [call] = await chatBodies(openrouter);
    expect(call.messages[0].content.split('\n').slice(2)).toEqual([
      'Merge these turns into the existing summary below into ONE updated recap.', 'Pay special attention to: the gold', '', 'Existing summary:', 'line a', 'line c',
    ]);
    expect(call.messages[1].content).toBe('Turns to compact:\n\nUSER: Tell me about dragons\n\nASSISTANT: Dragons hoard gold.');
    expect(current()).toMatchObject({ compactGen: 2, summaryExcluded: [], compactedCount: 2 });
    expect(current().messages.map((m) => m.compactedGen)).toEqual([1, 2, 2, undefined, undefined]);
  });

  it.each([
    ['a stream that stopped with neither a finish reason nor [DONE]', '[fake:unterminated]', RECAP_UNFINISHED],
    ['a recap cut at the output limit', '[fake:length]', RECAP_CUT_OFF],
    ['reasoning and no recap', '[fake:reasoning-only]', RECAP_REASONING_ONLY],
  ])('%s folds nothing and says why', async (_name, marker, text) => {
    const messages = history().map((m) => (m.id === 'q1' ? { ...m, content: `Dragons? ${marker}` } : m));
    const { compaction, store, current } = setup(messages);
    expect(await compaction.compactChat('c', { keep: { ai: 0, user: 0 } })).toBe(false);
    expect(await chatBodies(openrouter)).toHaveLength(1);
    expect(store.state.appError).toBe(text);
    expect(current().messages.some((m) => m.compacted)).toBe(false);
    expect(current().summary).toBeUndefined();
  });

  it('a finished answer with nothing outside its think block folds nothing', async () => {
    const frame = testStore([testChat('c', { messages: history() })]);
    const compaction = createCompaction(frame.store, {
      streamChatCompletion: async (_settings, request) => {
        request.onDelta?.('<think>planning</think>  ');
        request.onStats?.({ totalMs: 1, thinkingMs: 0, maxGapMs: 0, bytesReceived: 1, truncated: false, toolCallCount: 0, finishReason: 'stop', sawDone: true });
        return '<think>planning</think>  ';
      },
    });
    expect(await compaction.compactChat('c', { keep: { ai: 0, user: 0 } })).toBe(false);
    expect(frame.store.state.appError).toBe(COMPACTION_FAILED);
    expect(frame.current().messages.some((m) => m.compacted)).toBe(false);
  });

  it('refuses with the texts: nothing new to fold, a missing key for the compaction model', async () => {
    const pinned = setup(history().map((m, i) => (i < 3 ? { ...m, pinned: true } : m)));
    expect(await pinned.compaction.compactChat('c')).toBe(false);
    expect(pinned.store.state.appError).toBe(NOTHING_TO_COMPACT);
    expect(pinned.current().messages.some((m) => m.compacted)).toBe(false);
    expect(pinned.current().summary).toBeUndefined();

    const venice = setup(history(), { ...TEST_SETTINGS, compactModel: 'gemma-4-uncensored' });
    expect(await venice.compaction.compactChat('c')).toBe(false);
    expect(venice.store.state.appError).toBe('Gemma 4 Uncensored needs a Venice API key — add one in Settings.');
    expect(venice.store.state.settingsOpen).toBe(true);
    expect(await chatBodies(openrouter)).toEqual([]);
  });

  it('"/compact keep 1/1 <focus>" is taken from the composer: no message is sent, the recap request carries the focus', async () => {
    const { road, compaction, current } = setup(history().map((m) => ({ ...m, content: m.content.replace(' [fake:hold]', '') })));
    expect(road.sendFromComposer({ text: '/compact keep 1/1 hoards only' })).toEqual({ accepted: true, chatId: 'c' });
    await until(() => compaction.busy() === null && current().compactGen === 1, 'the compaction');
    const [call] = await chatBodies(openrouter);
    expect(call.messages[0].content).toContain('\nPay special attention to: hoards only');
    expect(current().messages).toHaveLength(4);
  });

  it('"/compact" typed while the chat writes a reply waits: the draft stays, the reason shows, nothing is asked until it is sent again', async () => {
    const { road, compaction, store, current } = setup(history().map((m) => ({ ...m, content: m.content.replace(' [fake:hold]', '') })));
    expect(road.sendFromComposer({ text: 'And basilisks? [fake:hold]' }).accepted).toBe(true);
    await until(async () => (await heldStreams(openrouter)) === 1, 'the reply held');
    expect(road.sendFromComposer({ text: '/compact keep 1/1' })).toEqual({ accepted: false });
    expect(store.state.appError).toBe(waitsForReply('/compact'));
    expect(compaction.busy()).toBeNull();
    await releaseStreams(openrouter);
    await road.idle();
    expect(await chatBodies(openrouter)).toHaveLength(1);
    expect(road.sendFromComposer({ text: '/compact keep 1/1' })).toEqual({ accepted: true, chatId: 'c' });
    await until(() => compaction.busy() === null && current().compactGen === 1, 'the compaction');
  });
});

describe('compaction rules', () => {
  it.each([
    ['/compact', { clean: false, focus: '' }],
    ['/compact keep 10/2 two words', { clean: false, keep: { ai: 10, user: 2 }, focus: 'two words' }],
    ['/COMPACT clean keep 3 the war', { clean: true, keep: { ai: 3, user: 3 }, focus: 'the war' }],
    ['/compact the siege keep 4,1', { clean: false, keep: { ai: 4, user: 1 }, focus: 'the siege' }],
    ['/compactor', undefined],
    ['please /compact', undefined],
  ])('%s', (text, parsed) => expect(parseCompactCommand(text)).toEqual(parsed));

  it('keeps the last assistant and user messages still sent; pings, deleted and pinned ones are never folded', () => {
    const messages: Message[] = [
      turn('1', 'user', 'a'), turn('2', 'assistant', 'b'), turn('3', 'user', 'c', { pinned: true }), turn('4', 'assistant', 'd', { deleted: true }),
      turn('5', 'user', 'e'), turn('6', 'assistant', 'f'), turn('7', 'assistant', 'ok', { ping: true }),
    ];
    expect([...keepProtected(messages, { ai: 1, user: 1 })].sort()).toEqual([4, 5]);
    expect(compactableIndexes(messages, { ai: 1, user: 1 })).toEqual([0, 1]);
    expect(compactableIndexes(messages, { ai: 0, user: 0 })).toEqual([0, 1, 4, 5]);
  });

  it('trims a phrase repeated six or more times to two copies and a marker; short texts and single words are left alone', () => {
    const unit = 'I keep going. ';
    const long = `${'Intro text. '.repeat(30)}${unit.repeat(10)}The end.`;
    expect(trimRepetition(long)).toEqual({ text: `${'Intro text. '.repeat(2)}${trimMarker(28)}${unit}${unit}${trimMarker(8)}The end.`, removed: 12 * 28 + unit.length * 8 });
    expect(trimRepetition(unit.repeat(10)).removed).toBe(0);
    const oneWord = `${'x'.repeat(380)} ${'hahaha '.repeat(10)}`;
    expect(trimRepetition(oneWord).text).toBe(oneWord);
  });
});

describe('bringing folded detail back', () => {
  const foldedRun = (): Message[] => [
    turn('m1', 'user', 'hello'),
    ...[2, 3, 4, 5, 6, 7, 8, 9, 10].map((n) => turn(`m${n}`, n % 2 ? 'user' : 'assistant', `part ${n} of the saga`, { compacted: true, compactedGen: n < 7 ? 1 : 2 })),
    turn('m11', 'assistant', 'live'),
  ];

  it('searches the folded messages by word, best first, with a preview around the first hit', () => {
    const messages: Message[] = [
      turn('a', 'assistant', `${'filler '.repeat(30)}the dragon Smaug sleeps on gold`, { compacted: true }),
      turn('b', 'user', 'dragon and gold and more gold', { compacted: true }),
      turn('c', 'user', 'dragon gold but live'),
      turn('d', 'user', 'dragon gold but deleted', { compacted: true, deleted: true }),
    ];
    const hits = searchCompacted(messages, 'Dragon, gold? an');
    expect(hits.map((h) => [h.index, h.score])).toEqual([[0, 2], [1, 2]]);
    expect(hits[0].preview.startsWith('…')).toBe(true);
    expect(hits[0].preview).toContain('the dragon Smaug');
    expect(hits[1].preview).toBe('dragon and gold and more gold');
    expect(searchCompacted(messages, 'an of')).toEqual([]);
  });

  it('quotes message 7 of folded messages 2–10 as messages 5–9 with the passes they came from; once', () => {
    const chat = testChat('c', { seq: 4, messages: foldedRun() });
    expect(quotedSpan(chat.messages, 6)).toEqual({ from: 4, to: 8 });
    const quoted = quoteCompactedSpan(chat, 6, 'new');
    if (!('message' in quoted)) throw new Error(quoted.error);
    expect(quoted.message).toMatchObject({ id: 'new', role: 'user', quotedSpan: 'span:m5..m9' });
    expect(quoted.message.content.split('\n\n')[0]).toBe(
      'RECOVERED FROM EARLIER IN THIS CONVERSATION (chat #4, messages 5-9, compaction passes 1, 2), quoted verbatim.\nThis is original text that compaction folded into the summary; it is being repeated here because the summary lost detail that matters now. It appears out of order on purpose.',
    );
    expect(quoted.message.content).toContain('[message 5 · You]\npart 5 of the saga\n\n[message 6 · Assistant]\npart 6 of the saga');
    expect(quoteCompactedSpan({ ...chat, messages: [...chat.messages, quoted.message] }, 6, 'again')).toEqual({ error: ALREADY_QUOTED });
    const idless = { ...chat, messages: chat.messages.map((m, i) => (i === 4 ? { ...m, id: '' } : m)) };
    expect(quoteCompactedSpan(idless, 6, 'x')).toEqual({ error: NO_STABLE_IDS });
  });

  it('recap lines go in and out of what is sent', () => {
    const chat = testChat('c', { summary: 'a\nb\nc', summaryExcluded: [2] });
    expect(toggleSummaryLine(chat, 0).summaryExcluded).toEqual([0, 2]);
    expect(toggleSummaryLine(chat, 2).summaryExcluded).toEqual([]);
  });
});
