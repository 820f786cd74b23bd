// @vitest-environment node
// The request sizer against the fake providers, the lenient reading of its
// verdict, the study log and its statistics.
import { describe, expect, it } from 'vitest';
import { useFakeProviders } from '../../providers/test-fakes';
import { chatBodies, modelCalls, TEST_SETTINGS } from '../test-store';
import { SIZER_SYSTEM, confirmScope, heuristicLength, parseScope, sizeRequest, sizingLabel, type Scope } from './request-sizer';
import { createScopeStudy, parseStudy, scopeStudyStats, studyText, type StudyRecord } from './scope-study';

const { openrouter } = useFakeProviders('openrouter');

describe('the sizing call', () => {
  it('shows the model only the message, at temperature 0; an answer that is no verdict sizes nothing', async () => {
    let t = 0;
    const result = await sizeRequest(TEST_SETTINGS, 'How tall is Everest?', modelCalls.streamChatCompletion, () => (t += 40));
    expect(result).toEqual({ ms: 40 });
    const [body] = await chatBodies(openrouter);
    expect(body).toMatchObject({ model: TEST_SETTINGS.model, temperature: 0 });
    expect(body.messages).toEqual([{ role: 'system', content: SIZER_SYSTEM }, { role: 'user', content: 'How tall is Everest?' }]);
    const failed = await sizeRequest({ ...TEST_SETTINGS, openrouterApiKey: '' }, 'x', modelCalls.streamChatCompletion);
    expect(failed.error).toMatch(/API key/);
  });
});

describe('reading a verdict', () => {
  it.each([
    ['wrapped in prose', 'Sure! {"length":"brief","shape":"list","words":[60,120],"why":" two points "} hope that helps', { length: 'brief', shape: 'list', words: [60, 120], why: 'two points' }],
    ['unknown shape, reversed and missing bounds', '{"length":"standard","shape":"poem","words":[900,"x"]}', { length: 'standard', shape: 'answer', words: [600, 900], why: '' }],
    ['bounds clamped and rounded', '{"length":"full","words":[0.4, 250000.7]}', { length: 'full', shape: 'answer', words: [1, 100000], why: '' }],
    ['an unknown length', '{"length":"long","shape":"answer"}', undefined],
    ['no JSON', 'brief, about 100 words', undefined],
    ['broken JSON', '{"length":"brief",}', undefined],
  ])('%s', (_name, text, scope) => expect(parseScope(text)).toEqual(scope));

  it('a why longer than 160 characters is cut; edited words set the length; the label', () => {
    expect(parseScope(`{"length":"terse","why":"${'w'.repeat(200)}"}`)!.why).toHaveLength(160);
    const scope: Scope = { length: 'brief', shape: 'answer', words: [40, 150], why: '' };
    expect(confirmScope(scope, { words: [500, 300] })).toMatchObject({ length: 'standard', words: [300, 500] });
    expect(confirmScope(scope, { words: ['10', 30] }).length).toBe('terse');
    expect(sizingLabel(scope)).toBe('brief · answer · 40–150 words');
  });

  it.each([
    ['Give me a quick summary of the war, please, with all the main causes laid out one after another', 'terse'],
    ['tl;dr of this', 'terse'],
    ['A detailed plan', 'full'],
    ['Who won?', 'terse'],
    ['Tell me how photosynthesis works', 'brief'],
    [Array.from({ length: 30 }, () => 'word').join(' '), 'standard'],
    [Array.from({ length: 81 }, () => 'word').join(' '), 'full'],
    ['Is the fullness of time a phrase?', 'terse'],
  ])('the free rule: %s', (text, length) => expect(heuristicLength(text)).toBe(length));
});

describe('the study log', () => {
  const verdict = (length: Scope['length'], words: [number, number]): Scope => ({ length, shape: 'answer', words, why: '' });
  const record = (extra: Partial<StudyRecord>): StudyRecord => ({
    at: 1, chatId: 'c', model: 'm', askChars: 10, askWords: 2, armed: true, verdict: verdict('brief', [40, 150]), heuristic: 'brief', scoperMs: 0, ...extra,
  });

  it('completes the prepared record with the next committed reply, marks it on Redo and saves JSON lines', async () => {
    const saved: string[] = [];
    const study = createScopeStudy({ load: async () => `${JSON.stringify(record({ at: 0 }))}\nnot json\n`, save: async (t) => void saved.push(t) });
    await study.load();
    study.replyCommitted('q0', 'no record waits for this');
    study.prepare(record({ scoperMs: 300 }));
    study.replyCommitted('q1', 'one two three');
    study.feedback('q1', 'sharper');
    expect(study.records().map((r) => [r.msgId, r.outWords, r.feedback])).toEqual([[undefined, undefined, undefined], ['q1', 3, 'sharper']]);
    expect(parseStudy(saved.at(-1)!)).toEqual(study.records());
  });

  it('statistics: agreement with the free rule, replies in band (full has no ceiling), complaints, scoper time', () => {
    const log = [
      record({ outWords: 100, scoperMs: 200 }),
      record({ heuristic: 'terse', outWords: 10, scoperMs: 400, feedback: 'redo' }),
      record({ verdict: verdict('full', [600, 2500]), heuristic: 'full', outWords: 5000, scoperMs: 900 }),
      record({}),
    ];
    expect(scopeStudyStats(log)).toEqual({ n: 4, agreement: 0.75, scored: 3, inBand: 2 / 3, complaints: 1, medianMs: 400, totalMs: 1500 });
    expect(parseStudy(studyText(log))).toEqual(log);
  });
});
