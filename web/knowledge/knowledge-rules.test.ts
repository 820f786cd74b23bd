// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  agentFileName, cleanTranscript, coverageRatio, findSourceGaps, knowledgeId, knowledgeLabel, parseCard, parseDistillation, parseListLines, parsePlaybook, renderAgentFile, sourceOf, withSavedDoc,
  type KnowledgeDoc,
} from './knowledge-rules';
import { numberKnowledgeDocs } from '../sync/merge-knowledge';

const doc = (id: string, createdAt: number, extra: Partial<KnowledgeDoc> = {}): KnowledgeDoc => ({ id, source: { title: 'T' }, document: '', skeleton: [], transcript: '', createdAt, ...extra });

describe('cleanTranscript', () => {
  it('the fixture: a time stamp, a repeat and noise dropped, a chapter kept as a heading', () => {
    const input = '0:01\r\nHello\r\nHello\r\n[Music]\r\nChapter 1: Intro and Welcome';
    expect(cleanTranscript(input)).toEqual({ text: 'Hello\n\n## Intro and Welcome', droppedTimestamps: 1, chapters: ['Intro and Welcome'], sourceChars: input.length, cleanChars: 27 });
  });

  it.each([
    ['3:15', 1], ['1:02:03', 1], ['12:00', 1], ['2 minutes, 5 seconds', 1], ['1 hour', 1], ['123:45', 0], ['3:15 we begin', 0], ['5 apples', 0],
  ])('%j is a time stamp line: %i', (line, dropped) => {
    expect(cleanTranscript(`${line}\nx`).droppedTimestamps).toBe(dropped);
  });

  it('noise tags in any case and spacing inside a line; lines join into one paragraph; repeats after a chapter are kept', () => {
    expect(cleanTranscript('so [ APPLAUSE ]  we   start\nright [laughs] now\nCHAPTER 2 :  Next\nright now').text).toBe('so we start right now\n\n## Next\n\nright now');
  });
});

describe('findSourceGaps', () => {
  it('each kind, in kind order, with trimmed cues and 70 characters of context either side', () => {
    const text = `${'a'.repeat(80)} Copy this prompt and join my Skool community. The GitHub repo is linked below.`;
    const gaps = findSourceGaps(text);
    expect(gaps.map((g) => [g.kind, g.cue])).toEqual([['on-screen', 'Copy this prompt'], ['gated', 'Skool'], ['external', 'GitHub repo'], ['external', 'linked below']]);
    expect(gaps[0].context).toBe(`${'a'.repeat(69)} Copy this prompt and join my Skool community. The GitHub repo is linked below.`);
  });

  it('overlapping or near cues are skipped, the same cue of a kind counted once', () => {
    expect(findSourceGaps('the link in the description and in the description, or In The Description').map((g) => g.cue)).toEqual(['link in the description', 'in the description']);
    // A cue of a later kind within 3 characters of an accepted one is not a cue of its own.
    expect(findSourceGaps('copy the link in the description').map((g) => g.cue)).toEqual(['copy the']);
    expect(findSourceGaps('On screen now. on screen now. ON SCREEN NOW').map((g) => g.cue)).toEqual(['On screen now']);
    expect(findSourceGaps('patreon members only area').map((g) => g.kind)).toEqual(['gated']);
    expect(findSourceGaps('A plain talk about soil.')).toEqual([]);
  });
});

describe('parseDistillation', () => {
  it.each([
    ['Document then Skeleton', '## Document\nBody.\n\n##  Skeleton\n1. One\n- Two', 'Body.', ['One', 'Two']],
    ['Skeleton before Document', '## skeleton\n* One\n## DOCUMENT\nBody.', 'Body.', ['One']],
    ['only Document', 'intro\n## Document\n Body. ', 'Body.', []],
    ['only Skeleton', 'Body first.\n## Skeleton\n• One\n2) Two\n -', 'Body first.', ['One', 'Two']],
    ['no headings', '  Just text.  ', 'Just text.', []],
    ['a heading inside a line is no heading', 'See ## Document here', 'See ## Document here', []],
  ])('%s', (_, reply, document, skeleton) => {
    expect(parseDistillation(reply)).toEqual({ document, skeleton });
  });

  it('list lines', () => {
    expect(parseListLines('  1. a\n\n10) b\n- \n*c\n• d\nplain')).toEqual(['a', 'b', 'c', 'd', 'plain']);
  });
});

describe('card and playbook replies', () => {
  it('card: the lines before the first bullet, headings and blanks out, are the summary', () => {
    expect(parseCard('# Card\nAbout soil\nand roots.\n\n- one\n2. two')).toEqual({ summary: 'About soil and roots.', bullets: ['one', 'two'] });
    expect(parseCard('Only a line.\nAnother.')).toEqual({ summary: 'Only a line. Another.', bullets: [] });
  });

  it('playbook: headings in any dress start sections; text before the first is dropped', () => {
    expect(parsePlaybook('Intro\n## SETUP\n1. Install x\n**Use:**\n- run x\n### missing\n- the prompt')).toEqual({ setup: ['Install x'], use: ['run x'], missing: ['the prompt'] });
    expect(parsePlaybook('## SETUP\n## USE\n## MISSING')).toEqual({ setup: [], use: [], missing: [] });
  });
});

describe('numbers and saving', () => {
  it('two documents saved on a library numbered 1 and 4 get 5 and 6, newest first', () => {
    const list = [doc('a', 1, { number: 4 }), doc('b', 2, { number: 1 })];
    const once = withSavedDoc(list, doc('c', 3), 100);
    const twice = withSavedDoc(once, doc('d', 4), 200);
    expect(twice.map((d) => [d.id, d.number, d.updatedAt])).toEqual([['d', 6, 200], ['c', 5, 100], ['a', 4, undefined], ['b', 1, undefined]]);
    expect(withSavedDoc(twice, { ...twice[1], document: 'new' }, 300).map((d) => [d.id, d.number])).toEqual([['c', 5], ['d', 6], ['a', 4], ['b', 1]]);
  });

  it('unnumbered documents are numbered in creation order after the largest; a numbered list is kept as it is', () => {
    const numbered = [doc('a', 1, { number: 2 })];
    expect(numberKnowledgeDocs(numbered)).toBe(numbered);
    expect(numberKnowledgeDocs([doc('late', 9), doc('a', 1, { number: 2 }), doc('early', 3)]).map((d) => [d.id, d.number])).toEqual([['late', 4], ['a', 2], ['early', 3]]);
    expect(numberKnowledgeDocs([doc('x', 5)])[0].number).toBe(1);
  });

  it('labels, ids and sources', () => {
    expect([knowledgeLabel({ number: 7 }), knowledgeLabel({})]).toEqual(['KC-7', '']);
    expect(knowledgeId(36 ** 3, () => 0.5)).toBe('k1000iiiii');
    expect(sourceOf('  ', ' https://v ', ' ')).toEqual({ title: 'Untitled', url: 'https://v' });
    expect(coverageRatio({ document: 'd'.repeat(200), transcript: 't'.repeat(1000) })).toBe(20);
    expect(coverageRatio({ document: 'd', transcript: '' })).toBe(0);
  });
});

describe('renderAgentFile', () => {
  it('a numbered document with every playbook section', () => {
    const d = doc('a', 1, { number: 3, source: { title: 'Soil & Roots: Part 1', author: 'Ada', url: 'https://v/1' }, playbook: { setup: ['Install x', 'Run `x init`'], use: ['x grow'], missing: ['the prompt'] } });
    expect(renderAgentFile(d)).toBe([
      '# Soil & Roots: Part 1 (KC-3)', '', 'Speaker: Ada', 'Source: https://v/1', '',
      'Distilled from a transcript. Commands, paths and names below are reproduced', 'exactly as the source gave them — do not paraphrase them.', '',
      '## Read this first — the source does not provide everything', '',
      'These are referenced but never given in the transcript, usually because they', 'were on screen or behind a link. You cannot complete the steps without them.', '',
      '- [ ] the prompt', '',
      '**If you reach a step that needs one of these, STOP AND ASK.** Do not', 'substitute your own version — a plausible invention that silently replaces', "the source's is the worst outcome available here.", '',
      '## Do once', '', '1. Install x', '2. Run `x init`', '',
      '## Available afterwards', '', 'Not setup — these are invoked later, repeatedly.', '', '- x grow', '',
    ].join('\n'));
    expect(agentFileName(d)).toBe('kc-3-soil-roots-part-1.md');
  });

  it('without a playbook, or an empty one: no steps; unnumbered names fall back', () => {
    for (const playbook of [undefined, { setup: [], use: [], missing: [] }]) {
      const text = renderAgentFile(doc('a', 1, { playbook }));
      expect(text).toBe('# T\n\nDistilled from a transcript. Commands, paths and names below are reproduced\nexactly as the source gave them — do not paraphrase them.\n\n## No steps\n\nThis document is argument rather than instructions; there is nothing here\nto implement. Read the distilled document instead.\n');
    }
    expect(agentFileName(doc('a', 1, { source: { title: 'x'.repeat(50) } }))).toBe(`knowledge-${'x'.repeat(40)}.md`);
  });
});
