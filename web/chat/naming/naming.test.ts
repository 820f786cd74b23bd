// @vitest-environment node
// Chat naming against the fake providers: the automatic titles of quick chats
// (when they run, what they send, what lands), "Smart name", document names,
// and the pure rules of checkpoints, excerpts and cleaning.
import { describe, expect, it } from 'vitest';
import type { Conversation, Message } from '../../storage/records';
import { useFakeProviders } from '../../providers/test-fakes';
import { chatBodies, modelCalls, TEST_SETTINGS, testChat, testStore } from '../test-store';
import { AUTO_TITLE_PAUSE_MS, NO_NAMING_KEY, createNaming } from './naming';
import { AUTO_TITLE_SYSTEM, SMART_NAME_SYSTEM, autoTitleCandidate, cleanDocumentName, documentExcerpt, namingExcerpt, titleCheckpoint, uniqueDocumentName } from './naming-rules';

const { openrouter, routeway } = useFakeProviders('openrouter', 'routeway');

const msg = (role: 'user' | 'assistant', content: string, extra: Partial<Message> = {}): Message => ({ id: `${role}-${content}`, role, content, ...extra });
const replies = (n: number) => Array.from({ length: n }, (_, i) => [msg('user', `q${i}`), msg('assistant', `a${i}`)]).flat();

function setup(chats: Conversation[], settings = TEST_SETTINGS) {
  const frame = testStore(chats, settings);
  let at = 1_000;
  const warnings: string[] = [];
  const naming = createNaming(frame.store, { streamChatCompletion: modelCalls.streamChatCompletion, fit: (t) => t, warn: (t) => warnings.push(t), now: () => at });
  return { ...frame, naming, warnings, advance: (ms: number) => (at += ms) };
}

describe('automatic titles of quick chats', () => {
  it('titles a quick chat after its first message, from that message, with the cheap OpenRouter model', async () => {
    const { naming, current } = setup([testChat('q', { quick: true, title: 'Explain the siege', messages: [msg('user', 'Can you explain the siege of Orléans [fake:echo]')] })]);
    await naming.autoTitleOnce();
    const [body, ...more] = await chatBodies(openrouter);
    expect(more).toEqual([]);
    expect(body).toMatchObject({ model: 'z-ai/glm-5.3-flash', max_tokens: 2048 });
    expect(body.messages).toEqual([{ role: 'system', content: AUTO_TITLE_SYSTEM }, { role: 'user', content: 'Can you explain the siege of Orléans [fake:echo]' }]);
    expect(body.tools).toBeUndefined();
    expect(current()).toMatchObject({ title: 'You said: Can you explain the', autoTitleVersion: 2, autoTitleCheckpoint: 1 });
    expect(current().titleManuallySet).toBeUndefined();
    await naming.autoTitleOnce();
    expect(await chatBodies(openrouter)).toHaveLength(1);
  });

  it('at 9 replies the checkpoint-1 title stays; the 10th reply retitles from the last two messages; Routeway goes first', async () => {
    const nine = testChat('q', { quick: true, title: 'First', autoTitleVersion: 2, autoTitleCheckpoint: 1, messages: replies(9) });
    const { naming, store, current } = setup([nine], { ...TEST_SETTINGS, routewayApiKey: 'rw-test-key' });
    await naming.autoTitleOnce();
    expect(await chatBodies(routeway, '/v1/chat/completions')).toEqual([]);
    await store.commitConversation({ ...current(), messages: replies(10) });
    await naming.autoTitleOnce();
    const [body] = await chatBodies(routeway, '/v1/chat/completions');
    expect(body.model).toBe('glm-5.3-flash-uncensored');
    expect(body.messages.slice(1)).toEqual([{ role: 'user', content: 'q9' }, { role: 'assistant', content: 'a9' }]);
    expect(current()).toMatchObject({ autoTitleCheckpoint: 10 });
  });

  it('without a Routeway or OpenRouter key nothing is attempted; a failure pauses titling for 5 minutes', async () => {
    const quick = () => testChat('q', { quick: true, messages: [msg('user', 'hello')] });
    const keyless = setup([quick()], { ...TEST_SETTINGS, openrouterApiKey: '', apiKey: 'venice-key' });
    await keyless.naming.autoTitleOnce();
    expect(await chatBodies(openrouter)).toEqual([]);

    const failing = setup([quick()]);
    await openrouter.configure({ failNext: [{ path: '/api/v1/chat/completions', status: 500, times: 1 }] });
    await failing.naming.autoTitleOnce();
    expect(failing.warnings).toHaveLength(1);
    expect(failing.warnings[0]).toMatch(/^Automatic title update failed/);
    await failing.naming.autoTitleOnce();
    expect(await chatBodies(openrouter)).toHaveLength(1);
    failing.advance(AUTO_TITLE_PAUSE_MS);
    await failing.naming.autoTitleOnce();
    expect(await chatBodies(openrouter)).toHaveLength(2);
    expect(failing.current().autoTitleVersion).toBe(2);
  });

  it('a failure pauses the titles of every chat, not only the one that failed', async () => {
    const quick = (id: string) => testChat(id, { quick: true, messages: [msg('user', `hello ${id}`)] });
    const failing = setup([quick('a'), quick('b')]);
    await openrouter.configure({ failNext: [{ path: '/api/v1/chat/completions', status: 500, times: 1 }] });
    await failing.naming.autoTitleOnce();
    failing.advance(AUTO_TITLE_PAUSE_MS - 1);
    await failing.naming.autoTitleOnce();
    expect(await chatBodies(openrouter)).toHaveLength(1);
    failing.advance(1);
    await failing.naming.autoTitleOnce();
    expect(await chatBodies(openrouter)).toHaveLength(2);
  });

  it('a title set meanwhile wins over the automatic one', async () => {
    const { naming, store } = setup([testChat('q', { quick: true, messages: [msg('user', 'hello [fake:delay=30]')] })]);
    const landing = naming.autoTitleOnce();
    await store.commitRename('q', 'Mine');
    await landing;
    expect(store.state.conversations[0]).toMatchObject({ title: 'Mine', titleManuallySet: true });
    expect(store.state.conversations[0].autoTitleVersion).toBeUndefined();
  });

  it.each([
    ['named by hand', { titleManuallySet: true as const }, false],
    ['not quick', { quick: undefined }, false],
    ['already titled at this checkpoint', { autoTitleVersion: 2 as const, autoTitleCheckpoint: 1 }, false],
    ['titled by the model before (Smart name)', { autoTitleVersion: undefined }, true],
  ])('candidate when %s: %s', (_name, fields, due) => {
    const c = testChat('x', { quick: true, messages: [msg('user', 'hi'), msg('assistant', 'yo')], ...fields });
    expect(autoTitleCandidate([c], () => false, () => false)?.id === 'x').toBe(due);
  });

  it.each([
    [[], 0, 0],
    [[msg('user', 'only a question')], 1, 1],
    [[msg('user', 'q'), msg('assistant', 'ok', { ping: true }), msg('assistant', '', {}), msg('assistant', 'gone', { deleted: true })], 1, 1],
    [replies(9), 9, 1],
    [replies(19), 19, 10],
    [replies(20), 20, 20],
  ])('checkpoint of %#', (messages, count, checkpoint) => expect(titleCheckpoint(messages)).toMatchObject({ count, checkpoint }));
});

describe('Smart name and document names', () => {
  it('names a chat apart from its neighbours with the compaction model; the title is not marked manual', async () => {
    const chats = [
      testChat('c', { title: 'Old', messages: [msg('user', '  dragons\n\nand  gold  '), msg('assistant', 'Hoards.'), msg('assistant', 'ok', { ping: true })] }),
      testChat('n1', { title: 'Wyvern anatomy' }),
      testChat('n2', { title: 'New chat' }),
      testChat('n3', { title: 'Elsewhere', folderId: 'other' }),
      testChat('n4', { title: 'Archived', archived: true }),
    ];
    const { naming, current, events } = setup(chats, { ...TEST_SETTINGS, compactModel: 'z-ai/glm-5.3' });
    await naming.nameChatByModel('c');
    const [body] = await chatBodies(openrouter);
    expect(body).toMatchObject({ model: 'z-ai/glm-5.3', temperature: 0.3 });
    expect(body.messages).toEqual([
      { role: 'system', content: SMART_NAME_SYSTEM },
      {
        role: 'user',
        content:
          'These chats sit next to it in the sidebar:\n- Wyvern anatomy\nYour label must be tellable apart from those at a glance. If this chat covers similar ground, name what makes THIS one different rather than what they share.\n\nConversation:\n\nUser: dragons and gold\nAI: Hoards.',
      },
    ]);
    expect(current().title).toBe('Hello from the fake OpenRouter.');
    expect(current().titleManuallySet).toBeUndefined();
    expect(events('smart_name')).toEqual(['c → Hello from the fake OpenRouter.']);
    expect(naming.namingChatId()).toBeNull();
  });

  it('Smart name refuses without a key for the naming model, and on an empty chat', async () => {
    const keyless = setup([testChat('c', { messages: [msg('user', 'hi')] })], { ...TEST_SETTINGS, openrouterApiKey: '' });
    await keyless.naming.nameChatByModel('c');
    expect(keyless.store.state).toMatchObject({ appError: NO_NAMING_KEY, settingsOpen: true });
    const empty = setup([testChat('c')]);
    await empty.naming.nameChatByModel('c');
    expect(empty.store.state.appError).toBe('Nothing to name yet — this chat has no messages.');
    expect(await chatBodies(openrouter)).toEqual([]);
  });

  it('names a document apart from the list, unique by slug', async () => {
    const { naming, events } = setup([testChat('c')]);
    const name = await naming.nameDocumentByModel('# Report\r\nAll the findings.', ['Hello from the fake openrouter this', ' ', 'Budget']);
    expect(name).toBe('Hello from the fake OpenRouter. This 2');
    const [body] = await chatBodies(openrouter);
    expect(body.messages[1].content).toBe(
      'Documents already in this list:\n- Hello from the fake openrouter this\n- Budget\n\nYour label must be tellable apart from those at a glance. If this document covers similar ground, name what makes THIS one different rather than what they share.\n\nDocument:\n\n# Report\nAll the findings.',
    );
    expect(events('smart_name')).toEqual(['artifact → Hello from the fake OpenRouter. This 2']);
  });

  it.each([
    ['## Title: "Northern audit.md"', 'Northern audit'],
    ['Name — **Q3 budget review!**\nmore', 'Q3 budget review'],
    ['A very long document name that goes on and on past forty', 'A very long document name that goes on'],
  ])('document name from %j', (reply, name) => expect(cleanDocumentName(reply)).toBe(name));

  it('unique names: " 2", " 3" … with the base shortened to 40 characters', () => {
    expect(uniqueDocumentName('Budget', ['budget', 'Budget 2'])).toBe('Budget 3');
    const long = 'x'.repeat(40);
    expect(uniqueDocumentName(long, [long])).toBe(`${'x'.repeat(38)} 2`);
  });

  it('the naming excerpt keeps the first 8 and last 6 of long chats; long documents keep their ends', () => {
    const lines = namingExcerpt(replies(10)).split('\n');
    expect(lines).toHaveLength(15);
    expect(lines[8]).toBe('… 6 turns omitted …');
    expect(lines.at(-1)).toBe('AI: a9');
    const doc = documentExcerpt(`${'a'.repeat(2_400)}${'b'.repeat(1_000)}${'c'.repeat(600)}`);
    expect(doc).toBe(`${'a'.repeat(2_400)}\n\n… 1,000 characters omitted …\n\n${'c'.repeat(600)}`);
  });
});
