import { describe, expect, it } from 'vitest';
import { MOVED_DIVIDER, chosenStart, headingRule, opensLikePlanning, repairLeakedPlanning, splitAfter } from './leaked-planning';

const LONG_REASONING = 'r'.repeat(300);

describe('a reply that opens like planning', () => {
  it.each<[string, 'long' | 'short' | 'none', boolean]>([
    ['Okay, the user wants a poem.', 'long', true],
    ['  so, let me think.', 'long', true],
    ['Now let me write it.', 'long', true],
    ['now, let me write it.', 'long', true],
    ["I'll start with the hook.", 'long', true],
    ['I must be careful here.', 'long', true],
    ['The username is set in Settings.', 'long', false], // "the user" is not a whole word here
    ['Let meadows bloom.', 'long', false],
    ['here is the answer', 'long', false], // lower case, but the reasoning is long
    ['here is the answer', 'short', true],
    ['Here is the answer.', 'none', false],
  ])('%j with %s reasoning → %s', (reply, reasoning, want) => {
    expect(opensLikePlanning(reply, { long: LONG_REASONING, short: 'short', none: '' }[reasoning])).toBe(want);
  });

  it.each<[string, string, number]>([
    ['paragraphs before a heading', 'The user wants X.\n\nI will do Y.\n\n# Title\n\nBody', 2],
    ['a bold run', 'let me see\n\n**Answer**: yes', 1],
    ['a rule line', 'i should plan\n\n---\n\nText', 1],
    ['a heading first is not planning', 'The user asks.\n\nMore.', 0],
    ['no opener, no lower case start', 'Plan.\n\n# Title', 0],
    ['level 5 headings do not count', 'the user\n\n##### Small', 0],
    ['too far down', `the user\n\n${'p\n\n'.repeat(13)}# Late`, 0],
  ])('heading rule: %s', (_name, reply, want) => {
    expect(headingRule(reply)).toBe(want);
  });

  it.each<[string, Parameters<typeof chosenStart>[0], number, { n: number; agreed: boolean }]>([
    ['no answer: the rule decides', undefined, 2, { n: 2, agreed: false }],
    ['p0 never moves', { choice: 'p0', confidence: 0.99 }, 2, { n: 0, agreed: false }],
    ['confident', { choice: 'p3', confidence: 0.75 }, 0, { n: 3, agreed: false }],
    ['unsure, within one of the rule', { choice: 'p3', confidence: 0.4 }, 2, { n: 2, agreed: true }],
    ['unsure, far from the rule', { choice: 'p5', confidence: 0.6 }, 2, { n: 0, agreed: false }],
    ['too unsure', { choice: 'p2', confidence: 0.39 }, 2, { n: 0, agreed: false }],
    ['not a paragraph key', { choice: 'x', confidence: 0.9 }, 2, { n: 0, agreed: false }],
  ])('choice: %s', (_name, answer, heuristic, want) => {
    expect(chosenStart(answer, heuristic)).toMatchObject(want);
  });

  it('splits after the n-th non-empty paragraph; nothing moves when nothing would stay', () => {
    expect(splitAfter('a\n\n\n\nb\n \nc', 2)).toEqual({ moved: 'a\n\n\n\nb', rest: 'c' });
    expect(splitAfter('a\n\nb', 2)).toBeUndefined();
  });
});

describe('the repair', () => {
  const reply = 'Okay, the user wants a story.\n\nI will open on the harbour.\n\n# The Harbour\n\nFog rolled in.';

  it('without a classifier the heading rule moves the planning into the reasoning', async () => {
    const repaired = await repairLeakedPlanning(reply, 'earlier thoughts ');
    expect(repaired).toEqual({
      content: '# The Harbour\n\nFog rolled in.',
      reasoning: `earlier thoughts\n\n${MOVED_DIVIDER}\n\nOkay, the user wants a story.\n\nI will open on the harbour.`,
      raw: reply,
      decision: {
        key: 'leaked_thinking', by: 'rule', question: 'The reply opened like private planning. Where does the real answer start?',
        verdict: 'answer starts at paragraph 3', action: 'moved 2 paragraphs (58 chars) into Thinking; the original is in Raw',
      },
    });
  });

  it('the classifier is asked with the paragraphs; an agreeing answer says so, a failed one falls back', async () => {
    const asked: string[][] = [];
    const agreed = await repairLeakedPlanning(reply, LONG_REASONING, async (p) => (asked.push(p), { choice: 'p3', confidence: 0.5 }));
    expect(asked).toEqual([['Okay, the user wants a story.', 'I will open on the harbour.', '# The Harbour', 'Fog rolled in.']]);
    expect(agreed!.decision).toMatchObject({ by: 'jev', confidence: 0.5, verdict: 'answer starts at paragraph 3 (Jev and the heading rule agree)' });
    const failed = await repairLeakedPlanning(reply, LONG_REASONING, () => Promise.reject(new Error('timeout')));
    expect(failed!.decision).toMatchObject({ by: 'fallback', verdict: 'answer starts at paragraph 3' });
  });

  it('an unsure answer leaves the reply as it came; a reply that does not open like planning is not touched', async () => {
    const unsure = await repairLeakedPlanning('the user asked.\n\nHello.', LONG_REASONING, async () => ({ choice: 'p1', confidence: 0.5 }));
    expect(unsure).toMatchObject({ content: 'the user asked.\n\nHello.', decision: { verdict: 'probably paragraph 2, but not sure enough to move anything', action: 'left the reply as it came' } });
    expect(unsure!.raw).toBeUndefined();
    expect(await repairLeakedPlanning('Hello there.\n\n# Hi', '')).toBeUndefined();
  });
});
