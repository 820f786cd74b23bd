import { describe, expect, it } from 'vitest';
import type { Conversation, Message } from '../../storage/records';
import { headsOf, plannedStarts } from './queue';
import {
  DROPPED_MARKER,
  EARLIER_PASS_MARKER,
  RECOVERED_MARKER,
  STOPPED_MARKER,
  interruptedText,
  interruptedTokens,
  journalGuardReply,
  streamEnding,
} from './reply-endings';
import { insertAfterAnswers, genDoneDetail } from './reply-message';
import { buildRequestMessages } from './request-messages';
import { provisionalTitle, quickTitle, takeSendSwitches } from './send-commands';
import { LOOP_CHECK_EVERY, LOOP_FIRST_CHECK, THINK_WARN_CHARS, createWatchdogs, distinctRatio, type WatchState } from './watchdogs';

describe('queue', () => {
  const g = (id: string, status: string, head?: 1 | 2) => ({ id, status, head });
  it.each([
    ['single chat, one at a time', [g('a', 'queued'), g('b', 'queued')], [1], undefined, [{ id: 'a', head: 1 }]],
    ['single chat busy', [g('a', 'streaming', 1), g('b', 'queued')], [1], 1, []],
    ['dual, two queued start on both heads, other head first', [g('a', 'queued'), g('b', 'queued'), g('c', 'queued')], [1, 2], 1, [{ id: 'a', head: 2 }, { id: 'b', head: 1 }]],
    ['dual, the third takes the head that freed', [g('b', 'streaming', 1), g('c', 'queued')], [1, 2], 1, [{ id: 'c', head: 2 }]],
    ['dual, last head free again is not preferred over the other', [g('a', 'streaming', 2), g('c', 'queued')], [1, 2], 2, [{ id: 'c', head: 1 }]],
  ] as const)('%s', (_n, list, heads, last, starts) => {
    expect(plannedStarts(list, heads, last)).toEqual(starts);
  });

  it('heads: two only for a dual chat with ZaruRoru not off', () => {
    expect([headsOf({ mode: 'dual' }), headsOf({ mode: 'dual', zaruRoruOn: false }), headsOf({ mode: 'single' })]).toEqual([[1, 2], [1], [1]]);
  });
});

describe('how a run that did not finish is kept', () => {
  it.each([
    ['stopped', 'Half an answer ', [], true, { content: `Half an answer${STOPPED_MARKER}`, priorPasses: [] }],
    ['dropped, thinking split off, recall tags out', '<think>hmm</think>Text <recall>doc</recall>here', [], false, { content: `Text here${DROPPED_MARKER}`, reasoning: 'hmm' }],
    ['empty pass falls back to the last earlier pass', '<think>only</think>', ['first', 'second pass'], false, { content: `second pass${EARLIER_PASS_MARKER}`, priorPasses: ['first'] }],
    ['nothing at all', '  ', [], true, undefined],
  ] as const)('%s', (_n, text, passes, stopped, want) => {
    const kept = interruptedText(text, passes, stopped);
    if (want === undefined) expect(kept).toBeUndefined();
    else expect(kept).toMatchObject(want);
  });

  it.each([
    ['finish reason', { finishReason: 'stop' }, 'complete'],
    ['[DONE] only', { sawDone: true }, 'complete'],
    ['neither', {}, 'cut'],
    ['stalled with a finish reason seen earlier', { stalled: true, finishReason: 'stop' }, 'stalled'],
    ['no stats at all', undefined, 'cut'],
  ] as const)('stream ending: %s', (_n, stats, want) => {
    expect(streamEnding(stats)).toBe(want);
  });

  it('tokens: reported completion is shared by character share; unreported is ⌈chars ÷ 4⌉ each', () => {
    expect(interruptedTokens(100, 300, 100)).toEqual({ total: 100, thinking: 25, output: 75, estimated: false });
    expect(interruptedTokens(undefined, 300, 100)).toEqual({ total: 100, thinking: 25, output: 75, estimated: true });
  });

  it.each([
    ['a reply', '<think>why</think>The answer', { content: `The answer${RECOVERED_MARKER}`, reasoning: 'why', thinkingOnly: false }],
    ['reasoning only', '<think>' + 'x'.repeat(1500) + '</think>', { thinkingOnly: true, content: expect.stringContaining('reasoning (1,500 characters)') }],
    ['blank', ' \n ', undefined],
  ] as const)('journal guard: %s', (_n, journal, want) => {
    const got = journalGuardReply(journal);
    if (want === undefined) expect(got).toBeUndefined();
    else expect(got).toMatchObject(want);
  });
});

describe('where a reply lands', () => {
  const m = (id: string, role: Message['role']): Message => ({ id, role, content: id, ...(id.startsWith('p') ? { ping: true } : {}) });
  it.each([
    ['before a keep-warm ping that followed the replies', ['q1', 'a1', 'p1'], 'q1', ['q1', 'a1', 'r', 'p1']],
    ['after its question', ['q1', 'q2'], 'q1', ['q1', 'r', 'q2']],
    ['after the replies that already follow the question', ['q1', 'a1', 'a2', 'q2'], 'q1', ['q1', 'a1', 'a2', 'r', 'q2']],
    ['at the end when the question is gone', ['q1', 'a1'], 'gone', ['q1', 'a1', 'r']],
  ])('%s', (_n, ids, anchor, want) => {
    const list = ids.map((id) => m(id, id.startsWith('q') ? 'user' : 'assistant'));
    expect(insertAfterAnswers(list, anchor, m('r', 'assistant')).map((x) => x.id)).toEqual(want);
  });

  it('gen_done: rate over the writing time, "?" for what is unknown', () => {
    expect(genDoneDetail(100, { totalMs: 3_000, thinkingMs: 1_000, ttftMs: 250, maxGapMs: 40 } as never)).toBe('100 tok @ 50 tok/s · ttft 250ms · gap 40ms');
    expect(genDoneDetail(5, undefined)).toBe('5 tok @ ? tok/s · ttft ?ms · gap ?ms');
  });
});

describe('request list', () => {
  const settings = { systemPrompt: ' Sys ', minimalPrompt: true, userSkill: 'Skill', userSkillOn: false };
  const chat = (messages: Message[], extra: Partial<Conversation> = {}): Conversation =>
    ({ id: 'c', title: 't', mode: 'single', messages, createdAt: 1, updatedAt: 1, ...extra }) as Conversation;

  it('history to the question, without deleted, compacted, pings and blank replies; notes out under the minimal prompt', () => {
    const list = buildRequestMessages(
      chat(
        [
          { id: 'a', role: 'user', content: 'first', plan: true, attachmentsText: '\n\n[Attached file: x]' },
          { id: 'b', role: 'assistant', content: '  ' },
          { id: 'c', role: 'user', content: 'gone', deleted: true },
          { id: 'd', role: 'user', content: 'old', compacted: true },
          { id: 'e', role: 'user', content: 'ping', ping: true },
          { id: 'q', role: 'user', content: 'question', images: ['data:image/jpeg;base64,AA'] },
          { id: 'later', role: 'user', content: 'after the question' },
        ],
        { summary: 'kept\ndropped', summaryExcluded: [1], customPromptSegments: [{ on: true, content: ' seg ' }, { on: false, content: 'off' }], mode: 'dual' },
      ),
      settings,
      { anchorId: 'q', plan: true, takesImages: false, redoNote: 'Try harder' },
    );
    expect(list).toEqual([
      { role: 'system', content: 'Sys' },
      { role: 'system', content: 'Summary of earlier turns that were compacted out of this conversation (treat as established background):\n\nkept' },
      { role: 'system', content: 'seg' },
      { role: 'user', content: '[out-of-story planning] first\n\n[Attached file: x]' },
      { role: 'user', content: 'question' },
      { role: 'user', content: 'Try harder' },
    ]);
  });

  it('with notes on: the copy-field, dual and planning notes; images when the model takes them', () => {
    const list = buildRequestMessages(chat([{ id: 'q', role: 'user', content: 'hi', images: ['data:x'] }], { mode: 'dual' }), { ...settings, minimalPrompt: false }, { anchorId: 'q', plan: true, takesImages: true });
    expect(list.map((m) => m.content.slice(0, 24))).toEqual(['Sys', 'COPYABLE FIELDS: when th', 'You are one of two assis', 'PLANNING MODE — this tur', 'hi']);
    expect(list.at(-1)!.images).toEqual(['data:x']);
  });
});

describe('send switches and first titles', () => {
  const off = { web: false, plan: false, doc: false };
  it.each([
    ['/web then /plan then text', '/web /plan, tell me', false, { web: true, plan: true, doc: false, text: 'tell me' }],
    ['/use web with a colon', '/use web: news', false, { web: true, text: 'news' }],
    ['/plan before /web leaves /web in the text', '/plan /web x', false, { web: false, plan: true, text: '/web x' }],
    ['/doc only with simple artifacts', '/doc write it', false, { doc: false, text: '/doc write it' }],
    ['/doc with simple artifacts', '/doc write it', true, { doc: true, text: 'write it' }],
    ['a word that only starts like a switch', '/website down?', false, { web: false, text: '/website down?' }],
    ['/plan alone leaves nothing', '/plan', false, { plan: true, text: '' }],
  ])('%s', (_n, text, simple, want) => {
    expect(takeSendSwitches(text, off, simple)).toMatchObject(want);
  });

  it.each([
    ['Can you please tell me how tides work?', 'how tides work'],
    ['please how do I reset my router', 'reset my router'],
    ['Could you explain', 'Quick question'],
    ['What is the best way to learn the violin as an adult beginner', 'What is the best way…'],
    ['Supercalifragilisticexpialidociousnessandthensome extra', 'Supercalifragilisticexpialidociousne…'],
  ])('quick title of %j', (text, want) => {
    expect(quickTitle(text)).toBe(want);
  });

  it('numbered chats take the text cut to 48, else the first file name, else "Attachment"', () => {
    expect(provisionalTitle('x'.repeat(50))).toBe(`${'x'.repeat(48)}…`);
    expect([provisionalTitle(' ', [{ name: 'notes.md' }]), provisionalTitle('')]).toEqual(['notes.md', 'Attachment']);
  });
});

describe('watchdogs', () => {
  /** Feeds text in pieces, applying each change as the run does. */
  function feed(pieces: string[], state: WatchState = {}) {
    const dogs = createWatchdogs();
    let text = '';
    for (const p of pieces) {
      text += p;
      Object.assign(state, dogs.push(p, text, state));
    }
    return state;
  }
  const chunks = (s: string, n = 97) => s.match(new RegExp(`[\\s\\S]{1,${n}}`, 'g'))!;

  it('think warning: reasoning of 12,000 characters with no answer yet, split tags included; never after an answer or a dismissal', () => {
    const reasoning = 'r'.repeat(THINK_WARN_CHARS);
    expect(feed(chunks(`<thi` + `nk>${reasoning}`, 5000)).thinkWarn).toBe(THINK_WARN_CHARS);
    expect(feed(chunks(`<think>${reasoning.slice(10)}`, 5000)).thinkWarn).toBeUndefined();
    expect(feed(chunks(`Answer first.<think>${reasoning}`)).thinkWarn).toBeUndefined();
    expect(feed(chunks(`<think>${reasoning}`), { thinkDismissed: true }).thinkWarn).toBeUndefined();
  });

  it('loop warning: two consecutive repetitive checks from 8,000 characters; varied text or an open artifact never warns', () => {
    const loop = 'the same words again '.repeat(600);
    const warned = feed(chunks(loop));
    expect(warned.loopWarn).toBeGreaterThanOrEqual(LOOP_FIRST_CHECK + LOOP_CHECK_EVERY);
    const varied = Array.from({ length: 1500 }, (_, i) => `w${i * 7919} `).join('');
    expect(feed(chunks(varied)).loopWarn).toBeUndefined();
    expect(feed(chunks(`<artifact title="x">${loop}`)).loopWarn).toBeUndefined();
    expect(distinctRatio('ab'.repeat(100))).toBe(1);
  });
});
