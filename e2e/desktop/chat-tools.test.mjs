// Tool rounds, web search and recall in the real shell, whose HTTP facility
// carries every call: a search the model asks for makes its round trip, and a
// recall stops the streaming pass and answers from the loaded document.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, sendInNewChat, typeAndEnter, SAVE_KEY, NO_TITLES } from '../harness/chat-shell.mjs';

const FAKE_REPLY = 'Hello from the fake OpenRouter. This reply arrives in several chunks.';

let shell, display, openrouter, page, seam, storedChat;

before(async () => {
  // A title request carries the question's fake markers too and would use up their times=N.
  shell = await startChatShell('chat-tools', { setup: `${SAVE_KEY} ${NO_TITLES}` });
  ({ display, openrouter, page, seam, storedChat } = shell);
});

after(() => shell?.stop());

const bodyText = () => page.evaluate('document.body.innerText');

async function settledReplies(chatId, count) {
  await waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}];`), { what: 'the run to end', timeout: 60000 });
  const replies = () => storedChat(chatId)?.messages.filter((m) => m.role === 'assistant') ?? [];
  return waitFor(() => replies().length === count && replies(), { what: 'the stored reply', timeout: 30000 });
}

const streamedBodies = async () => (await openrouter.log('/api/v1/chat/completions')).map((r) => r.body).filter((b) => b.stream === true);

test('a search the model asks for: one tool round trip through the shell, the results fed back and kept as sources', async () => {
  await openrouter.reset();
  const chatId = await sendInNewChat(page, 'weather in Oslo today? [fake:tools times=1 tool=web_search]');
  const [reply] = await settledReplies(chatId, 1);
  assert.equal(reply.content, `${FAKE_REPLY}\n\n${FAKE_REPLY}`);
  assert.deepEqual(reply.citations.map((c) => c.url), ['https://search.example/one', 'https://search.example/two']);
  assert.equal(reply.decisions[0].key, 'web_search');
  const [first, second, ...more] = await streamedBodies();
  assert.deepEqual(more, []);
  assert.deepEqual(first.tools.map((t) => t.function.name), ['save_artifact', 'web_search']);
  const tool = second.messages.at(-1);
  assert.equal(tool.role, 'tool');
  assert.deepEqual(JSON.parse(tool.content).results.map((r) => r.url), ['https://search.example/one', 'https://search.example/two']);
  assert.equal((await openrouter.log('/api/alpha/decisions')).length, 1);
});

test('a recall tag stops the streaming pass; the next pass answers from the loaded document', async () => {
  const chatId = await sendInNewChat(page, 'hello');
  await settledReplies(chatId, 1);
  await openrouter.reset();
  await seam(`await workspace.patchConversation(${JSON.stringify(chatId)}, { artifacts: [{ id: 'h1', name: 'Old Harbour', content: 'Three piers and a lighthouse.', scope: 'ondemand' }] });`);
  await openrouter.configure({ replies: ['Checking. <recall>old-harbour</recall>', 'The harbour has three piers.'] });
  await typeAndEnter(page, 'how many piers?');
  const replies = await settledReplies(chatId, 2);
  assert.equal(replies[1].content, 'The harbour has three piers.');
  assert.equal(replies[1].recallPasses, 1);
  const [, second] = await streamedBodies();
  assert.ok(second.messages.some((m) => m.role === 'system' && m.content.includes('## Old Harbour\nThree piers and a lighthouse.')));
  assert.deepEqual(storedChat(chatId).recalled.map((r) => r.id), ['h1']);
});
