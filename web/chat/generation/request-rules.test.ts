// Pure rules of a request and its calls: the block order, repetition trimming,
// reference documents, recall, the web route and the tool rounds.
import { describe, expect, it } from 'vitest';
import type { Conversation, Message } from '../../storage/records';
import type { ChatMessage } from '../../providers/chat-request';
import type { StreamStats } from '../../providers/stream-reader';
import { STT_GUARD_NOTE, VOICE_MODE_NOTE } from '../voice-notes';
import { createWatchdogs, LOOP_CHECK_EVERY, LOOP_FIRST_CHECK, THINK_WARN_CHARS, type WatchState } from './watchdogs';
import { startOfRunRecords, type DecisionResult } from './decisions';
import { trimMarker, trimRepetition } from './history-repetition';
import { recallSlug } from '../../storage/artifact-rules';
import { createRecallScanner, resolveRecall } from './recall';
import { chatDocuments, indexBlock, loadedIds, splitDocuments, storedRecalls, type ReferenceDocument } from './reference-documents';
import { estimatePrompt, promptAnatomy, referenceSplit } from './prompt-estimate';
import { buildRequestMessages, scopeNote, WEB_RESULTS_LEAD, WEB_RESULTS_NOTE } from './request-messages';
import { runToolRounds, type CallOutcome } from './tool-loop';
import {
  createPreSearchMemory,
  createToolSearch,
  decideWebRoute,
  preSearchKey,
  providerWebParam,
  QUERY_REQUIRED,
  SEARCH_LIMIT_REACHED,
  WEB_OFF_FOR_MESSAGE,
  WEB_SEARCH_TOOL,
} from './web-search';

const chat = (messages: Message[], extra: Partial<Conversation> = {}): Conversation =>
  ({ id: 'c', title: 't', mode: 'single', messages, createdAt: 1, updatedAt: 1, ...extra }) as Conversation;
const doc = (id: string, name: string, content: string, extra: Partial<ReferenceDocument> = {}): ReferenceDocument => ({ id, name, content, ...extra });

describe('the request list in its fixed order', () => {
  const documents = {
    always: [doc('p', 'Rules', 'Be kind.'), doc('k', 'World', 'Three moons.', { kind: 'canon' })],
    onDemand: [doc('o', 'Old Harbour', '# Old Harbour\n## Piers\n## Boats', { scope: 'ondemand' })],
  };
  const everything = chat(
    [
      { id: 'q0', role: 'user', content: 'earlier' },
      { id: 'a0', role: 'assistant', content: 'reply' },
      { id: 'q', role: 'user', content: 'question' },
    ],
    { promptTransparency: true, support: true, mode: 'dual', summary: 'recap', customPromptSegments: [{ on: true, content: 'segment' }] },
  );
  const turn = {
    anchorId: 'q',
    plan: true,
    doc: true,
    scope: { length: 'brief', shape: 'list', words: [40, 150] },
    redoNote: 'redo note',
    takesImages: true,
    documents,
    loaded: new Set(['o']),
    webResults: [{ url: 'https://a.example', title: 'A', content: 'alpha', date: '2026-01-02' }, { url: 'https://b.example', content: 'beta' }],
    parts: { screenGuidance: 'GUIDANCE', artifactInstruction: 'ARTIFACTS', codexInstruction: 'CODEX', referenceNotes: ['READING', 'SUBTEXT'], outputContract: 'CONTRACT', documentNote: 'DOCNOTE', heldEditsNote: 'HELD' },
  };
  const settings = { systemPrompt: 'Sys', userSkill: 'Skill', minimalPrompt: false, sttGuard: true, voiceMode: true, artifactsEnabled: true };
  const heads = (list: ChatMessage[]) => list.map((m) => `${m.role}:${m.content.slice(0, 20)}`);

  it('all nineteen blocks, each where it belongs', () => {
    expect(heads(buildRequestMessages(everything, settings, turn))).toEqual([
      'system:PROMPT TRANSPARENCY ',
      'system:Sys',
      'system:Skill',
      'system:COPYABLE FIELDS: whe',
      `system:${STT_GUARD_NOTE.slice(0, 20)}`,
      `system:${VOICE_MODE_NOTE.slice(0, 20)}`,
      'system:GUIDANCE',
      'system:ARTIFACTS',
      'system:CODEX',
      'system:READING',
      'system:SUBTEXT',
      'system:Persistent reference',
      'system:Established canon (t',
      'system:You HAVE the referen',
      'system:Summary of earlier t',
      'system:You are one of two a',
      'system:PLANNING MODE — this',
      'system:CONTRACT',
      'system:DOCNOTE',
      'system:SCOPE — set by the u',
      'system:segment',
      'user:earlier',
      'assistant:reply',
      'user:question',
      'system:Recalled reference m',
      'system:HELD',
      `system:${WEB_RESULTS_LEAD.slice(0, 20)}`,
      `system:${WEB_RESULTS_NOTE.slice(0, 20)}`,
      'user:redo note',
    ]);
  });

  it('under the minimal prompt only the notes go: documents, index, summary, segments, history, recalled documents and web results stay', () => {
    expect(heads(buildRequestMessages(everything, { ...settings, minimalPrompt: true }, turn))).toEqual([
      'system:Sys',
      'system:Skill',
      'system:Persistent reference',
      'system:Established canon (t',
      'system:You HAVE the referen',
      'system:Summary of earlier t',
      'system:segment',
      'user:earlier',
      'assistant:reply',
      'user:question',
      'system:Recalled reference m',
      `system:${WEB_RESULTS_LEAD.slice(0, 20)}`,
      `system:${WEB_RESULTS_NOTE.slice(0, 20)}`,
      'user:redo note',
    ]);
  });

  it('the texts of the web results, the documents and the scope note', () => {
    const list = buildRequestMessages(everything, settings, turn);
    const find = (start: string) => list.find((m) => m.content.startsWith(start))!.content;
    expect(find(WEB_RESULTS_LEAD)).toBe(`${WEB_RESULTS_LEAD}\n\n[1] A\nURL: https://a.example\nDate: 2026-01-02\nalpha\n\n[2] https://b.example\nURL: https://b.example\nbeta`);
    expect(find('Persistent')).toBe('Persistent reference material — always in context, provided in full:\n\n## Rules\nBe kind.');
    expect(find('Recalled')).toMatch(/FULL text of on-demand documents from the index above\. Answer from these directly:\n\n## Old Harbour\n# Old Harbour/);
    expect(find('You HAVE')).toMatch(/\n\nOn-demand codex index:\n- <recall>old-harbour<\/recall> — Old Harbour — covers: Piers; Boats\n\nNote: any indexed document/);
    expect(scopeNote({ length: 'brief', shape: 'list', words: [40, 150] })).toBe(
      'SCOPE — set by the user for this message. This is the explicit request that rule 1 of the OUTPUT CONTRACT gives priority over the table.\n\n  length: brief (40–150 words)\n  shape: list\n\nDo not pad to reach the range. If the answer is genuinely finished sooner, stop there.',
    );
    expect(scopeNote({ length: 'full', shape: 'prose', words: [600, 2500] })).toContain('  length: full (at least 600 words — this is a floor, not a ceiling)\n');
  });

  it('a voice chat gets the voice-agent note instead of the voice-mode note; artifact parts only with artifact features on', () => {
    const voice = buildRequestMessages(chat([], { voice: true }), { ...settings, sttGuard: false, artifactsEnabled: false }, { takesImages: true, parts: turn.parts });
    expect(heads(voice)).toEqual(['system:Sys', 'system:Skill', 'system:COPYABLE FIELDS: whe', 'system:You are a VOICE agen', 'system:CONTRACT']);
  });
});

describe('repetition in earlier replies', () => {
  const phrase = 'one two three ';
  const intro = Array.from({ length: 40 }, (_, i) => `line ${i * 37} `).join('');
  const looped = `${intro}${phrase.repeat(8)}and then it ends.`;

  it.each([
    ['a three-word phrase eight times in a reply over 400 characters', looped, `${intro}${phrase.repeat(2)}${trimMarker(6)}and then it ends.`, 6 * phrase.length],
    ['the same under 400 characters', phrase.repeat(8), phrase.repeat(8), 0],
    ['one syllable with no separators is no two words', `${'x'.repeat(300)} ${'lalala'.repeat(30)} end`, `${'x'.repeat(300)} ${'lalala'.repeat(30)} end`, 0],
    ['five copies are not a run', `${'y'.repeat(400)} ${phrase.repeat(5)}`, `${'y'.repeat(400)} ${phrase.repeat(5)}`, 0],
  ])('%s', (_name, text, sent, removed) => {
    expect(trimRepetition(text)).toEqual({ text: sent, removed });
  });

  it('only what is sent is trimmed, and the trimming is reported once per list', () => {
    const c = chat([{ id: 'a', role: 'assistant', content: looped }, { id: 'q', role: 'user', content: 'go on' }]);
    const reports: [number, number][] = [];
    const list = buildRequestMessages(c, { systemPrompt: '', minimalPrompt: true }, { takesImages: false, onTrimmed: (r, n) => reports.push([r, n]) });
    expect(list[0].content).toContain(trimMarker(6));
    expect(c.messages[0].content).toBe(looped);
    expect(reports).toEqual([[1, 6 * phrase.length]]);
  });
});

describe('reference documents and recall', () => {
  const library = chat([], { library: true, artifacts: [doc('L1', 'Atlas', 'maps'), doc('L2', 'Gone soon', 'x')] });

  it('own, then switched-on shelf, then attached Library documents, each once; a missing attachment is reported; scopes follow the reference', () => {
    const c = chat([], {
      artifacts: [doc('a', 'Mine', 'm'), doc('off', 'Hidden', 'h', { disabled: true })],
      groupArtifactsOn: ['s1'],
      attachments: [{ artId: 'L1', scope: 'ondemand' }, { artId: 'L1' }, { artId: 'dead' }, { artId: 'L2', disabled: true }],
    });
    const { documents, missing } = chatDocuments(c, [doc('s1', 'Shelf', 's'), doc('s2', 'Not on', 'n')], library.artifacts!);
    expect(documents.map((d) => [d.id, d.scope])).toEqual([['a', undefined], ['s1', undefined], ['L1', 'ondemand']]);
    expect(missing).toEqual(['dead']);
    expect(splitDocuments(documents, { primaryArtifacts: false, secondaryArtifacts: true })).toEqual({ always: [], onDemand: [documents[2]] });
  });

  it('a handle names a document by id, slug or name; slugs are cut to 48', () => {
    const docs = [doc('d-1', 'The Old  Harbour!', 'x'), doc('d-2', 'Ünïcode name', 'y')];
    expect(['d-1', ' THE-OLD-HARBOUR ', 'the old  harbour!', 'nope'].map((h) => resolveRecall(h, docs)?.id)).toEqual(['d-1', 'd-1', 'd-1', undefined]);
    expect(recallSlug('Ünïcode name')).toBe('n-code-name');
    expect(recallSlug('a'.repeat(60))).toHaveLength(48);
  });

  it('loaded for 4 turns, then indexed again; the stored list keeps old turns and stamps new ones', () => {
    const c = chat(Array.from({ length: 10 }, (_, i) => ({ id: `m${i}`, role: 'user' as const, content: 'x' })), { recalled: [{ id: 'old', turn: 5 }, { id: 'recent', turn: 6 }] });
    const loaded = loadedIds(c, ['now']);
    expect([...loaded]).toEqual(['recent', 'now']);
    expect(storedRecalls(c.recalled, loaded, new Set(['now']), 10)).toEqual([{ id: 'recent', turn: 6 }, { id: 'now', turn: 10 }]);
    expect(indexBlock([doc('a', 'Card', 'long', { cardIndex: true, card: 'The card.', kind: 'location' })])).toContain('### <recall>card</recall> — 📍 Card\nThe card.');
  });

  it.each([
    ['plain text', (i: number) => `word${i} `],
    ['an unclosed tag that never ends', (i: number) => (i === 10 ? '<recall>' : 'x')],
    ['reasoning with tags inside', (i: number) => (i % 100 === 0 ? '<think><recall>a</recall></think>' : 'y')],
  ])('the scan looks only at the new tail: %s', (_name, piece) => {
    const scanner = createRecallScanner();
    let total = 0;
    const pieces = 20_000;
    for (let i = 0; i < pieces; i++) {
      const p = piece(i);
      total += p.length;
      expect(scanner.push(p)).toEqual([]);
    }
    // Each delta costs its own length plus a bounded look back, never the reply so far.
    expect(scanner.scanned()).toBeLessThanOrEqual(total + pieces * 210);
  });

  it('a tag split over deltas is found once it closes; tags in reasoning are not', () => {
    const scanner = createRecallScanner();
    const found = ['Let me <re', 'call> Old', ' Harbour </rec', 'all> more', '<think><recall>x</recall></think>'].map((p) => scanner.push(p));
    expect(found).toEqual([[], [], [], ['Old Harbour'], []]);
  });
});

describe('prompt estimates', () => {
  const harbour = doc('h', 'Harbour', 'piers', { scope: 'ondemand' });
  const mill = doc('m', 'Mill', 'wheel', { scope: 'ondemand' });
  const history = Array.from({ length: 10 }, (_, i): Message => ({ id: `m${i}`, role: i % 2 ? 'assistant' : 'user', content: `message ${i}` }));
  const recalledChat = chat(history, { support: true, recalled: [{ id: 'h', turn: 6 }, { id: 'm', turn: 5 }] });
  const settings = { systemPrompt: 'Sys', minimalPrompt: false };

  it('a document recalled within 4 turns counts in full; one recalled 5 turns ago is indexed again', () => {
    expect(referenceSplit(recalledChat, { always: [], onDemand: [harbour, mill] })).toEqual({ full: [harbour], indexed: [mill] });
  });

  it('the estimate: no screen guidance, recent recalls as full documents, the stored history untrimmed', () => {
    const looped = `${Array.from({ length: 40 }, (_, i) => `line ${i * 37} `).join('')}${'one two three '.repeat(8)}`;
    const c = { ...recalledChat, recalled: [{ id: 'h', turn: 7 }], messages: [...history, { id: 'r', role: 'assistant' as const, content: looped }] };
    const expected = buildRequestMessages({ ...c, support: undefined }, settings, {
      takesImages: true,
      documents: { always: [harbour], onDemand: [mill] },
      rawHistory: true,
    });
    expect(expected.at(-1)!.content).toBe(looped);
    expect(estimatePrompt(c, settings, { takesImages: true, documents: { always: [], onDemand: [harbour, mill] } })).toBe(Math.ceil(expected.map((m) => m.content).join('\n\n').length / 4));
  });

  it('the per-turn total sums the parts and the live conversation', () => {
    const c = chat([{ id: 'a', role: 'user', content: 'x'.repeat(40), attachmentsText: 'y'.repeat(40) }, { id: 'b', role: 'assistant', content: 'z'.repeat(400), deleted: true }], { customPromptSegments: [{ on: true, content: 'abcd' }, { on: false, content: 'off' }] });
    expect(promptAnatomy(c, { systemPrompt: 'abcdefgh', minimalPrompt: false }, { always: [doc('p', 'P', 'full text')], onDemand: [] })).toBe(2 + Math.ceil('## P\nfull text'.length / 4) + 1 + 20);
  });
});

describe('watchdogs keep running counters', () => {
  it('the think warning reads only the new pieces, never the reply so far', () => {
    const dogs = createWatchdogs();
    const state: WatchState = {};
    dogs.push('<think>', '', state);
    for (let i = 0; i < THINK_WARN_CHARS; i++) Object.assign(state, dogs.push('r', '', state));
    expect(state.thinkWarn).toBe(THINK_WARN_CHARS);
  });

  it.each([
    [LOOP_FIRST_CHECK - 1, 0],
    [LOOP_FIRST_CHECK, 1],
    [LOOP_FIRST_CHECK + 6 * LOOP_CHECK_EVERY, 7],
  ])('the loop check over %i characters fed one at a time runs %i times', (length, checks) => {
    const dogs = createWatchdogs();
    const state: WatchState = {};
    let text = '';
    let ran = 0;
    for (let i = 0; i < length; i++) {
      text += String.fromCharCode(97 + ((i * 7) % 26));
      const change = dogs.push(text[i], text, state);
      if (change?.loopCheckAt !== undefined) ran++;
      Object.assign(state, change);
    }
    expect(ran).toBe(checks);
  });
});

describe('web route and search', () => {
  const keys = { apiKey: 'v', openrouterApiKey: 'o', routewayApiKey: 'r' };
  it.each([
    ['not wanted', keys, 'z-ai/glm-5.2', false, true, 'none'],
    ['OpenRouter with tools', keys, 'z-ai/glm-5.2', true, true, 'openrouter-bridge'],
    ['OpenRouter without tools', keys, 'z-ai/glm-5.2', true, false, 'openrouter-plugin'],
    ['OpenRouter without a key', { ...keys, openrouterApiKey: '' }, 'z-ai/glm-5.2', true, true, 'none'],
    ['Venice', keys, 'gemma-4-uncensored', true, true, 'venice-native'],
    ['Venice switched off', { ...keys, veniceEnabled: false }, 'gemma-4-uncensored', true, true, 'none'],
  ])('%s', (_name, settings, model, wanted, tools, route) => {
    expect(decideWebRoute(settings, model, wanted, tools)).toBe(route);
  });

  it('the provider searches only on its own routes; the bridge sends "off"', () => {
    expect(providerWebParam('venice-native', 'auto')).toBe('auto');
    expect(providerWebParam('openrouter-plugin', 'on')).toBe('on');
    expect(providerWebParam('openrouter-bridge', 'on')).toBe('off');
    expect(providerWebParam('none', 'auto')).toBe('off');
  });

  it('the pre-search memory: same question within 30 minutes, white space and case aside; the last 8 per chat', () => {
    let now = 0;
    const memory = createPreSearchMemory(() => now);
    const key = preSearchKey('on', '  What   is NEW? ');
    expect(key).toBe('on|what is new?');
    memory.remember('c', key, [{ url: 'https://a' }]);
    now = 30 * 60_000 - 1;
    expect(memory.reuse('c', preSearchKey('on', 'what is new?'))).toEqual([{ url: 'https://a' }]);
    expect(memory.reuse('other', key)).toBeUndefined();
    now = 30 * 60_000;
    expect(memory.reuse('c', key)).toBeUndefined();
    for (let i = 0; i < 8; i++) memory.remember('c', `k${i}`, []);
    expect(memory.reuse('c', key)).toBeUndefined();
    expect(memory.reuse('c', 'k0')).toEqual([]);
  });

  const toolSearch = (needsWeb: number | undefined, search = async (q: string) => [{ url: `https://r/${q.length}` }]) => {
    const webResults = [{ url: 'https://pre' }];
    const citations = [{ url: 'https://pre' }];
    const searched: string[] = [];
    const handler = createToolSearch({
      search: (q) => (searched.push(q), search(q)),
      needsWeb: async () => needsWeb,
      webResults,
      citations: () => citations,
    });
    const call = (args: string) => handler.handle({ id: 'x', name: 'web_search', arguments: args });
    return { handler, call, searched, webResults, citations };
  };

  it.each([
    [0.34, { error: WEB_OFF_FOR_MESSAGE }, 'web_search refused (Jev)', { refused: 1, allowed: 0 }],
    [0.35, { results: [{ url: 'https://r/4' }] }, 'web_search', { refused: 0, allowed: 1 }],
    [undefined, { results: [{ url: 'https://r/4' }] }, 'web_search', { refused: 0, allowed: 1 }],
  ])('needs_web %s', async (p, result, note, tally) => {
    const { handler, call } = toolSearch(p);
    expect(await call('{"query":" Oslo "}')).toEqual({ result: JSON.stringify(result), note });
    expect(handler.tally).toEqual(tally);
  });

  it('two searches per reply, queries cut to 400, bad arguments and failures answered to the model, results kept', async () => {
    const { call, searched, webResults, citations } = toolSearch(0.9);
    expect(JSON.parse((await call('not json')).result)).toEqual({ error: QUERY_REQUIRED });
    expect(JSON.parse((await call('{"query":"  "}')).result)).toEqual({ error: QUERY_REQUIRED });
    await call(JSON.stringify({ query: 'q'.repeat(1000) }));
    await call('{"query":"two"}');
    expect(JSON.parse((await call('{"query":"three"}')).result)).toEqual({ error: SEARCH_LIMIT_REACHED });
    expect(searched).toEqual(['q'.repeat(400), 'two']);
    expect(webResults.map((r) => r.url)).toEqual(['https://pre', 'https://r/400', 'https://r/3']);
    expect(citations).toEqual(webResults);
    const failing = toolSearch(undefined, async () => {
      throw new Error('search down');
    });
    expect(JSON.parse((await failing.call('{"query":"x"}')).result)).toEqual({ error: 'search down' });
    const aborted = toolSearch(undefined, async () => {
      throw new DOMException('stopped', 'AbortError');
    });
    await expect(aborted.call('{"query":"x"}')).rejects.toThrow('stopped');
  });

  it.each([
    ['no answer', undefined, { refused: 0, allowed: 0 }, ['fallback', 'Jev unavailable: search left to the model', 'search left available (the model did not ask)'], ['fallback', 'Jev unavailable']],
    ['not needed, not asked', { needs_web: { type: 'noul', noul: 0.1 }, wants_saved_doc: { type: 'noul', noul: 0.5 } }, { refused: 0, allowed: 0 }, ['jev', 'no', 'search switched off (the model did not ask)'], ['jev', 'yes']],
    ['refused twice', { needs_web: { type: 'noul', noul: 0.2 }, wants_saved_doc: { type: 'choice', choice: 'p0', confidence: 1 } }, { refused: 2, allowed: 0 }, ['jev', 'no', "refused the model's search call 2×"], ['fallback', 'Jev unavailable']],
    ['allowed one', { needs_web: { type: 'noul', noul: 0.8 }, wants_saved_doc: { type: 'noul', noul: 0.49 } }, { refused: 0, allowed: 1 }, ['jev', 'yes / unsure', 'allowed 1 search'], ['jev', 'no']],
    ['allowed two', { needs_web: { type: 'noul', noul: 0.5 } }, { refused: 0, allowed: 2 }, ['jev', 'yes / unsure', 'allowed 2 searches'], ['fallback', 'Jev unavailable']],
  ])('decision records: %s', (_name, answers, tally, web, saved) => {
    const result: DecisionResult | undefined = answers && { answers, ms: 12, costUsd: 0.00001 };
    const [w, s] = startOfRunRecords(result, tally);
    expect([w.by, w.verdict, w.action]).toEqual(web);
    expect([s.by, s.verdict]).toEqual(saved);
    expect(w).toMatchObject({ key: 'web_search', question: 'Does this message need the live web?' });
    expect(s).toMatchObject({ key: 'wants_saved_doc', action: 'recorded only (compared with the artifact rules before it decides anything)' });
    if (result) expect(w).toMatchObject({ ms: 12, costUsd: 0.00001 });
  });
});

describe('tool rounds', () => {
  const stats = (n: number) => ({ totalMs: 10, thinkingMs: 0, maxGapMs: 0, bytesReceived: 0, truncated: false, toolCallCount: 0, promptTokens: n, completionTokens: n }) as StreamStats;
  function rounds(asking: number, ping = false) {
    const sent: ChatMessage[][] = [];
    const logged: string[] = [];
    const call = async (messages: ChatMessage[], round: number): Promise<CallOutcome> => {
      sent.push(messages);
      const toolCalls = round < asking ? [{ id: `c${round}`, name: 'web_search', arguments: '{}' }] : [];
      return { reply: `<think>why</think>text ${round}`, toolCalls, stats: stats(round + 1) };
    };
    const run = runToolRounds({
      messages: [{ role: 'user', content: 'q' }],
      tools: [WEB_SEARCH_TOOL],
      ping,
      call,
      handle: async (c) => ({ result: `result of ${c.id}`, note: 'web_search' }),
      log: (type, detail) => logged.push(`${type}: ${detail}`),
    });
    return { run, sent, logged };
  }

  it('each round feeds the visible text, the calls and their results back', async () => {
    const { run, sent, logged } = rounds(1);
    const result = await run;
    expect(sent).toHaveLength(2);
    expect(sent[1].slice(1)).toEqual([
      { role: 'assistant', content: 'text 0', toolCalls: [{ id: 'c0', name: 'web_search', arguments: '{}' }] },
      { role: 'assistant', content: 'result of c0', toolCallId: 'c0' },
    ]);
    expect(result).toMatchObject({ toolCalls: 1, final: { promptTokens: 2 }, earlier: [{ promptTokens: 1 }] });
    expect(logged).toEqual(['tool_call: web_search']);
  });

  it('a model that keeps asking gets three rounds; the fourth call\'s tools are dropped at the cap', async () => {
    const { run, sent, logged } = rounds(99);
    const result = await run;
    expect(sent).toHaveLength(4);
    expect(result.toolCalls).toBe(3);
    expect(logged.at(-1)).toBe('tool_cap: 1 call dropped at the 3-turn cap');
  });

  it('a keep-warm ping ends after its first call', async () => {
    const { run, sent, logged } = rounds(99, true);
    expect((await run).toolCalls).toBe(0);
    expect(sent).toHaveLength(1);
    expect(logged).toEqual(['tool_call: ignored 1 call on a keep-warm ping']);
  });
});
