// @vitest-environment node
// Web search, tool rounds, recall passes and the classifier in the send road,
// read from the fakes' request logs: how many requests each path makes, what
// each carries, and what the stored reply records.
import { describe, expect, it } from 'vitest';
import type { Conversation, Message } from '../../storage/records';
import { DEFAULT_SETTINGS, migrateSettings, type Settings } from '../../storage/settings';
import { providerOfModel } from '../../models/catalogue';
import { createModelCalls } from '../../providers/dispatcher';
import { useFakeProviders, type RunningFake } from '../../providers/test-fakes';
import { createChatRoad } from './chat-road';
import { answerStartsQuestion, askDecisions, decisionChoice, decisionProbability, deliveredQuestion, DECISIONS_MODEL } from './decisions';
import { RECALLED_LEAD } from './reference-documents';
import { sharperNote } from './regenerate';
import { COPY_FIELDS_NOTE, WEB_RESULTS_LEAD, WEB_RESULTS_NOTE } from './request-messages';
import { SEARCH_LIMIT_REACHED, WEB_OFF_FOR_MESSAGE, WEB_SEARCH_TOOL } from './web-search';
import { testStore } from '../test-store';

const { venice, openrouter } = useFakeProviders('venice', 'openrouter');

const OR_MODEL = 'z-ai/glm-5.2';
const SETTINGS: Settings = { ...DEFAULT_SETTINGS, apiKey: 'venice-test-key', openrouterApiKey: 'sk-or-test-key', systemPrompt: 'Be brief.', artifactsEnabled: false };
const calls = createModelCalls<Settings>({ recordProviderCharge: async () => undefined, liveModels: async () => [] });
const FAKE_REPLY = 'Hello from the fake OpenRouter. This reply arrives in several chunks.';

const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id, title: 'New chat', mode: 'single', model: OR_MODEL, folderId: 'f', messages: [], createdAt: 1, updatedAt: 1, ...extra,
});

// A loaded machine may answer later than the real 2.5 s; only the test of a slow classifier uses a short wait.
function setup(chats: Conversation[], { settings = SETTINGS, clock = { now: 1_000_000 }, decisionsTimeoutMs = 60_000 } = {}) {
  const { store } = testStore(chats, settings);
  const road = createChatRoad(store, { streamChatCompletion: calls.streamChatCompletion, deviceId: () => 'device-1', now: () => clock.now, decisionsTimeoutMs });
  const messages = (id = chats[0].id) => store.state.conversations.find((c) => c.id === id)!.messages;
  const reply = (id = chats[0].id): Message => messages(id).filter((m) => m.role === 'assistant').at(-1)!;
  const events = (type: string) => store.state.events.filter((e) => e.type === type).map((e) => e.detail);
  const send = async (text: string) => {
    expect(road.sendFromComposer({ text }).accepted).toBe(true);
    await road.idle();
  };
  return { store, road, messages, reply, events, send, clock };
}

type Body = Record<string, any>;
const bodies = async (fake: RunningFake, path = '/api/v1/chat/completions') => (await fake.log(path)).filter((r) => r.method === 'POST').map((r) => r.body as Body);
const streamed = async (fake: RunningFake) => (await bodies(fake)).filter((b) => b.stream === true);
const searches = async (fake: RunningFake) => (await bodies(fake)).filter((b) => b.plugins?.some((p: { id: string }) => p.id === 'web'));
const pairs = (b: Body) => b.messages.map((m: { role: string; content: string }) => [m.role, typeof m.content === 'string' ? m.content : m.content]);
const decisionsAsked = (fake: RunningFake) => bodies(fake, '/api/alpha/decisions');
const call = (name: string, args: unknown) => ({ name, arguments: JSON.stringify(args) });

describe('a search the model asks for', () => {
  it('one tool round trip: the tool offered with its schema, the search run, its results fed back and stored as sources', async () => {
    const { reply, events, send } = setup([chat('c')]);
    await send('weather in Oslo today? [fake:tools times=1]');
    const [first, second, ...more] = await streamed(openrouter);
    expect(more).toEqual([]);
    expect(first.tools).toEqual([WEB_SEARCH_TOOL]);
    expect(first.tool_choice).toBe('auto');
    expect(first.tools.some((t: Body) => t.type === 'openrouter:web_search')).toBe(false);
    const [search] = await searches(openrouter);
    expect(search.messages.at(-1)).toEqual({ role: 'user', content: 'weather in Oslo' });
    const [assistant, tool] = second.messages.slice(-2);
    expect(assistant).toEqual({ role: 'assistant', content: FAKE_REPLY, tool_calls: [{ id: expect.any(String), type: 'function', function: { name: 'web_search', arguments: '{"query":"weather in Oslo"}' } }] });
    expect(tool).toMatchObject({ role: 'tool', tool_call_id: assistant.tool_calls[0].id });
    expect(JSON.parse(tool.content).results.map((r: { url: string }) => r.url)).toEqual(['https://search.example/one', 'https://search.example/two']);

    const stored = reply();
    expect(stored.content).toBe(`${FAKE_REPLY}\n\n${FAKE_REPLY}`);
    expect(stored).toMatchObject({ searched: true, citations: [{ url: 'https://search.example/one' }, { url: 'https://search.example/two' }] });
    expect(stored.decisions).toMatchObject([
      { key: 'web_search', by: 'jev', verdict: 'yes / unsure', confidence: 0.5, action: 'allowed 1 search' },
      { key: 'wants_saved_doc', by: 'jev', verdict: 'yes' },
    ]);
    expect(events('tool_call')).toEqual(['web_search']);
    expect(events('gen_done')[0]).toMatch(/ · 1 tool call$/);
    const [asked] = await decisionsAsked(openrouter);
    expect(asked).toMatchObject({ model: DECISIONS_MODEL, state: { latest_user_message: 'weather in Oslo today? [fake:tools times=1]' } });
    expect(Object.keys(asked.questions)).toEqual(['needs_web', 'wants_saved_doc']);
  });

  it.each([
    ['0.34 refuses every search of the reply', 0.34, 0, [WEB_OFF_FOR_MESSAGE, WEB_OFF_FOR_MESSAGE], "refused the model's search call 2×"],
    ['0.35 allows them', 0.35, 2, ['results', 'results'], 'allowed 2 searches'],
  ])('needs_web %s', async (_name, noul, searchCount, results, action) => {
    await openrouter.configure({
      decisions: { needs_web: { type: 'noul', noul } },
      replies: [{ text: 'Looking.', toolCalls: [call('web_search', { query: 'a' }), call('web_search', { query: 'b' })] }, 'Done.'],
    });
    const { reply, send } = setup([chat('c')]);
    await send('latest news?');
    const [, second] = await streamed(openrouter);
    const fed = second.messages.filter((m: Body) => m.role === 'tool').map((m: Body) => JSON.parse(m.content));
    expect(fed.map((r: Body) => r.error ?? Object.keys(r)[0])).toEqual(results);
    expect(await searches(openrouter)).toHaveLength(searchCount);
    expect(reply().decisions![0]).toMatchObject({ verdict: noul < 0.35 ? 'no' : 'yes / unsure', action });
  });

  it('a third search in one reply gets the limit text; a query of 1,000 characters is searched as its first 400', async () => {
    await openrouter.configure({
      replies: [
        { toolCalls: [call('web_search', { query: 'q'.repeat(1000) }), call('web_search', { query: 'two' })] },
        { toolCalls: [call('web_search', { query: 'three' })] },
        'Answer.',
      ],
    });
    const { reply, send } = setup([chat('c')]);
    await send('search a lot');
    expect((await searches(openrouter)).map((b) => b.messages.at(-1).content)).toEqual(['q'.repeat(400), 'two']);
    const third = (await streamed(openrouter))[2];
    expect(JSON.parse(third.messages.at(-1).content)).toEqual({ error: SEARCH_LIMIT_REACHED });
    expect(reply().content).toBe('Answer.');
  });

  it('a model that keeps asking gets three rounds; the fourth call\'s tools are dropped and the texts of all four calls, a paragraph each, are the reply', async () => {
    const { reply, events, send } = setup([chat('c')]);
    await send('loop [fake:tools tool=save_notes]');
    expect(await streamed(openrouter)).toHaveLength(4);
    const results = (await streamed(openrouter))[3].messages.filter((m: Body) => m.role === 'tool');
    expect(results.map((m: Body) => m.content)).toEqual(Array(3).fill('Error: no tool named "save_notes" exists. Available: web_search.'));
    expect(events('tool_cap')).toEqual(['1 call dropped at the 3-turn cap']);
    expect(reply().content).toBe(Array(4).fill(FAKE_REPLY).join('\n\n'));
  });

  it('a classifier slower than its time-out is not waited for: the search goes ahead and the record says Jev was unavailable', async () => {
    await openrouter.configure({ decisionsDelayMs: 30_000, replies: [{ toolCalls: [call('web_search', { query: 'x' })] }, 'Done.'] });
    const { reply, send } = setup([chat('c')], { decisionsTimeoutMs: 100 });
    await send('news?');
    expect(await searches(openrouter)).toHaveLength(1);
    expect(reply().decisions![0]).toMatchObject({ by: 'fallback', verdict: 'Jev unavailable: search left to the model', action: 'allowed 1 search' });
  });

  it('with web search off no tool is offered; without an OpenRouter key no classifier request is made and no records appear', async () => {
    const off = setup([chat('c')], { settings: { ...SETTINGS, webSearch: 'off' } });
    await off.send('hi');
    expect((await streamed(openrouter))[0].tools).toBeUndefined();

    const veniceOnly = setup([chat('v', { model: 'gemma-4-uncensored' })], { settings: { ...SETTINGS, openrouterApiKey: '' } });
    await veniceOnly.send('hi');
    expect(await decisionsAsked(openrouter)).toHaveLength(1);
    expect(veniceOnly.reply('v').decisions).toBeUndefined();
  });
});

describe('the classifier call', () => {
  it('posts the model, state and questions with the app title; reads probabilities and choices', async () => {
    const asked = answerStartsQuestion(['I will plan this.', 'x'.repeat(200)]);
    await openrouter.configure({ decisions: { answer_starts: { type: 'choice', choice: 'p1', confidence: 0.8 } } });
    const result = await askDecisions('sk-or-test-key', asked.state, asked.questions);
    expect(decisionChoice(result, 'answer_starts')).toEqual({ choice: 'p1', confidence: 0.8 });
    expect(result).toMatchObject({ costUsd: 0.00001, id: expect.any(String), ms: expect.any(Number) });
    const [logged] = await openrouter.log('/api/alpha/decisions');
    expect(logged.headers).toMatchObject({ authorization: 'Bearer sk-or-test-key', 'x-title': 'Lumaro Quarn', 'content-type': 'application/json' });
    expect(logged.body).toEqual({ model: DECISIONS_MODEL, state: { reply_paragraphs: ['I will plan this.', 'x'.repeat(200)] }, questions: asked.questions });
    expect(asked.questions.answer_starts.criteria).toEqual({ p0: 'Paragraph 0: "I will plan this."', p1: `Paragraph 1: "${'x'.repeat(160)}"` });
    expect(decisionProbability(result, 'answer_starts')).toBeUndefined();
  });

  it('gives nothing for a blank key (no request), a refused call or an answer later than the time-out', async () => {
    const asked = deliveredQuestion('write it', 'I will write it.');
    expect(await askDecisions('  ', asked.state, asked.questions)).toBeUndefined();
    expect(await openrouter.log('/api/alpha/decisions')).toEqual([]);
    expect(await askDecisions('fake-401', asked.state, asked.questions)).toBeUndefined();
    await openrouter.configure({ decisionsDelayMs: 5_000 });
    expect(await askDecisions('sk-or-test-key', asked.state, asked.questions, { timeoutMs: 50 })).toBeUndefined();
  });
});

describe('"/web": a search before the call', () => {
  it('sends the results as the web block; the same question within 30 minutes reuses them, later it searches again', async () => {
    const { clock, events, reply, send, store } = setup([chat('c')]);
    await send('/web What is new   in Oslo?');
    await send('/web what is new in oslo?');
    expect(await searches(openrouter)).toHaveLength(1);
    expect(events('web_search_reused')).toEqual(['same query within 30m — no second search fee']);
    const sent = await streamed(openrouter);
    expect(sent).toHaveLength(2);
    for (const body of sent) {
      expect(body.tools).toBeUndefined();
      const [question, block, note] = pairs(body).slice(-3);
      expect(question[0]).toBe('user');
      expect(block[1].startsWith(`${WEB_RESULTS_LEAD}\n\n[1] Result for What is new   in Oslo? <script>alert(1)</script>\nURL: https://search.example/one\n`)).toBe(true);
      expect(note).toEqual(['system', WEB_RESULTS_NOTE]);
    }
    expect(reply().citations).toHaveLength(2);

    clock.now += 30 * 60_000;
    await send('/web what is new in Oslo?');
    expect(await searches(openrouter)).toHaveLength(2);
    expect(store.state.events.filter((e) => e.type === 'web_search_failed')).toEqual([]);
  });

  it('a failed pre-search is logged and the turn goes on without results', async () => {
    const { events, reply, send } = setup([chat('c')]);
    await send('/web anything [fake:500 times=1]');
    expect(events('web_search_failed')).toHaveLength(1);
    expect(reply().content).toBe(FAKE_REPLY);
    expect(pairs((await streamed(openrouter))[0]).some(([, c]: [string, string]) => c.startsWith(WEB_RESULTS_LEAD))).toBe(false);
  });
});

describe('recall passes', () => {
  const harbour = { id: 'h1', name: 'Old Harbour', content: '# Old Harbour\nThree piers and a lighthouse.', scope: 'ondemand' as const };
  const mill = { id: 'm1', name: 'Mill', content: 'A water mill.', scope: 'ondemand' as const };
  const forge = { id: 'f1', name: 'Forge', content: 'A forge.', scope: 'ondemand' as const };

  it('a recall tag stops the pass, the document is loaded and the next pass answers from it', async () => {
    await openrouter.configure({ replies: ['Checking. <recall>old-harbour</recall> and more that never matters', 'The harbour has three piers.'] });
    const { events, reply, send, store } = setup([chat('c', { artifacts: [harbour] })]);
    await send('how many piers?');
    const [first, second] = await streamed(openrouter);
    expect(pairs(first).some(([, c]: [string, string]) => c.startsWith(RECALLED_LEAD))).toBe(false);
    expect(pairs(second).find(([, c]: [string, string]) => c.startsWith(RECALLED_LEAD))[1]).toContain('## Old Harbour\n# Old Harbour\nThree piers');
    expect(events('recall')).toEqual(['Old Harbour']);
    expect(reply()).toMatchObject({ content: 'The harbour has three piers.', recallPasses: 1, priorPasses: [expect.stringContaining('<recall>old-harbour</recall>')] });
    expect(reply().recallTokens).toBeGreaterThan(0);
    expect(store.state.conversations[0].recalled).toEqual([{ id: 'h1', turn: 1 }]);
  });

  it('semantic recall loads the closest documents before the first pass and embeds a document again only when it changed', async () => {
    const question = `${harbour.name}\n${harbour.content}`;
    const { events, send, store } = setup([chat('c', { artifacts: [harbour, mill, forge] })], { settings: { ...SETTINGS, semanticRecall: true } });
    await send(question);
    const [first] = await streamed(openrouter);
    const recalledBlock = pairs(first).find(([, c]: [string, string]) => c.startsWith(RECALLED_LEAD))[1];
    expect(recalledBlock).toContain('## Old Harbour');
    expect(recalledBlock.match(/^## /gm)).toHaveLength(2);
    expect(events('retrieve')[0]).toMatch(/^Old Harbour \(1\.00\), (Mill|Forge) \(0\.\d\d\)$/);
    const chatNow = store.state.conversations[0];
    store.set({ conversations: [{ ...chatNow, artifacts: [{ ...harbour, content: 'Rebuilt.' }, mill, forge] }] });
    await send('again');
    const inputs = (await bodies(venice, '/api/v1/embeddings')).map((b) => b.input);
    expect(inputs).toEqual([[`Old Harbour\n${harbour.content}`, 'Mill\nA water mill.', 'Forge\nA forge.', question], ['Old Harbour\nRebuilt.', 'again']]);
  });

  it('an unknown name neither stops the pass nor loads anything; the tag is only taken out', async () => {
    await openrouter.configure({ replies: ['<recall>nothing here</recall>Answer.'] });
    const { reply, send } = setup([chat('c', { artifacts: [harbour] })]);
    await send('q');
    expect(await streamed(openrouter)).toHaveLength(1);
    expect(reply().content).toBe('Answer.');
    expect(reply().recallPasses).toBeUndefined();
  });

  it('two re-runs at most: on the third pass a recall tag is only stripped', async () => {
    await openrouter.configure({ replies: ['<recall>old-harbour</recall>', '<recall>mill</recall>', 'Final. <recall>forge</recall>'] });
    const { reply, send, store } = setup([chat('c', { artifacts: [harbour, mill, forge] })]);
    await send('q');
    expect(await streamed(openrouter)).toHaveLength(3);
    expect(reply()).toMatchObject({ content: 'Final.', recallPasses: 2 });
    expect(store.state.conversations[0].recalled).toEqual([{ id: 'h1', turn: 1 }, { id: 'm1', turn: 1 }]);
  });
});

describe('bodies of other paths', () => {
  const asked = chat('c', { messages: [{ id: 'q', role: 'user', content: 'Question' }, { id: 'a', role: 'assistant', content: 'Old answer' }] });

  it('Redo and Sharper keep the block order: instructions, history without the replaced reply, then the Sharper note last', async () => {
    const { road } = setup([asked]);
    road.redoLast('c', false);
    await road.idle();
    road.redoLast('c', true);
    await road.idle();
    const [redo, sharper] = await streamed(openrouter);
    expect(pairs(redo)).toEqual([['system', 'Be brief.'], ['system', COPY_FIELDS_NOTE], ['user', 'Question']]);
    expect(pairs(sharper)).toEqual([['system', 'Be brief.'], ['system', COPY_FIELDS_NOTE], ['user', 'Question'], ['user', sharperNote(FAKE_REPLY)]]);
    expect(redo.temperature).toBeCloseTo(SETTINGS.temperature + 0.15);
    expect(sharper.temperature).toBe(SETTINGS.temperature);
  });

  it('Venice with a migrated model: the OpenRouter default without an OpenRouter key became a Venice model, which answers with Venice\'s own search on "auto"', async () => {
    const settings = { ...migrateSettings({ ...SETTINGS, openrouterApiKey: '', model: 'x-ai/grok-4.5' }, () => undefined), artifactsEnabled: false };
    expect(providerOfModel(settings.model)).toBe('venice');
    const { reply, send } = setup([chat('c', { model: undefined })], { settings });
    await send('hello');
    const [body] = await streamed(venice);
    expect(body.model).toBe(settings.model);
    expect(body.venice_parameters).toMatchObject({ enable_web_search: 'auto', include_venice_system_prompt: true });
    expect(body.tools).toBeUndefined();
    expect(pairs(body)).toEqual([['system', 'Be brief.'], ['system', COPY_FIELDS_NOTE], ['user', 'hello']]);
    expect(reply().model).toBe(settings.model);
    expect(await bodies(openrouter)).toEqual([]);
    expect(await decisionsAsked(openrouter)).toEqual([]);
  });

  it('a voice chat answers with the voice model, reasoning off and hidden; the chat\'s own thinking level wins elsewhere; the last request is kept for replay', async () => {
    const voice = setup([chat('v', { voice: true, thinkingLevel: 'high' })]);
    await voice.send('hi');
    const [body] = await streamed(venice);
    expect(body.model).toBe(SETTINGS.voiceLLM);
    expect(body.venice_parameters).toMatchObject({ disable_thinking: true, strip_thinking_response: true });
    expect(body.reasoning_effort).toBeUndefined();
    expect(pairs(body).map(([role, content]: [string, string]) => [role, content.slice(0, 20)])).toContainEqual(['system', 'You are a VOICE agen']);

    const plain = setup([chat('c', { thinkingLevel: 'low' })]);
    await plain.send('hello');
    const [sent] = await streamed(openrouter);
    expect(sent.reasoning).toEqual({ effort: 'low' });
    expect(plain.road.lastRequest('c')).toMatchObject({ model: OR_MODEL, thinkingLevel: 'low', revealThinking: true, tools: [WEB_SEARCH_TOOL], messages: [{ role: 'system' }, { role: 'system' }, { role: 'user', content: 'hello' }] });
  });

  it('a renamed model goes out under its new id', async () => {
    const { send } = setup([chat('c', { model: 'x-ai/grok-4.5' })]);
    await send('hello');
    expect((await streamed(openrouter))[0].model).toBe('x-ai/grok-4.6');
  });
});
