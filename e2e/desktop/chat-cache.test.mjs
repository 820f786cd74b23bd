// Keep-warm and compaction in the real shell against the fake OpenRouter: a
// ping that fails leaves nothing of itself in the chat file or in the next
// request; "/compact" while another reply lands folds only what it summarised.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startingWith } from '../harness/desktop.mjs';
import { startChatShell, sendInNewChat, typeAndEnter, heldStreams, release, SAVE_KEY, NO_TITLES } from '../harness/chat-shell.mjs';

const PING = 'Cache ping — reply with only: ok';
const REPLY = 'Hello from the fake OpenRouter. This reply arrives in several chunks.';
const COMPLETIONS = '/api/v1/chat/completions';

let shell, display, openrouter, page, seam, storedChat;

before(async () => {
  shell = await startChatShell('chat-cache', { setup: SAVE_KEY + NO_TITLES });
  ({ display, openrouter, page, seam, storedChat } = shell);
});

after(() => shell?.stop());

const bodyText = () => page.evaluate('document.body.innerText');
const clickButton = (text) => page.click(startingWith('button', text), `the ${text} button`);
const hasButton = (text) => page.evaluate(`[...document.querySelectorAll('button')].some((b) => b.textContent.trim().startsWith(${JSON.stringify(text)}))`);
const configure = (config) => fetch(`${openrouter.base}/__config`, { method: 'POST', body: JSON.stringify(config) });
const sentBodies = async () => (await openrouter.log(COMPLETIONS)).filter((r) => r.method === 'POST').map((r) => r.body);

const storedMessages = (chatId) => storedChat(chatId)?.messages;

const idle = (chatId) => waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}];`), { what: 'the chat to be idle', timeout: 60000 });

test('a keep-warm ping that fails leaves no ping question or reply in the chat file, nor in the next request', async () => {
  const chatId = await sendInNewChat(page, 'warm me up');
  await idle(chatId);
  await waitFor(() => storedMessages(chatId)?.length === 2, { what: 'the stored reply' });
  // The cache estimate (15 minutes at this size) runs out in 10 s: the next keep-warm tick pings.
  await seam(`const c = workspace.state.conversations.find((x) => x.id === ${JSON.stringify(chatId)}); await workspace.commitConversation({ ...c, lastApiAt: Date.now() - 890000 });`);
  await configure({ failNext: [{ path: COMPLETIONS, status: 500, times: 100 }] });
  await waitFor(() => hasButton('🔥 keep warm 1h'), { what: 'the keep-warm switch' });
  await clickButton('🔥 keep warm 1h');
  await waitFor(() => seam(`return workspace.state.events.some((e) => e.type === 'error');`), { what: 'the failed ping', timeout: 30000 });
  await idle(chatId);
  await clickButton('🔥 warm');
  await configure({ failNext: [] });
  const pings = (await openrouter.log(COMPLETIONS)).filter((r) => r.body?.messages?.at(-1)?.content === PING);
  assert.ok(pings.length >= 1);
  await waitFor(() => storedMessages(chatId)?.every((m) => m.content !== PING) && storedMessages(chatId)?.length === 2, { what: 'the chat without the ping' });
  assert.deepEqual(storedMessages(chatId).map((m) => [m.role, m.ping ?? false]), [['user', false], ['assistant', false]]);

  await typeAndEnter(page, 'and now?');
  await idle(chatId);
  // The request that carried the question (a keep-warm request may follow it).
  const last = (await sentBodies()).filter((b) => b.messages.at(-1)?.content === 'and now?').at(-1);
  assert.deepEqual(last.messages.map((m) => m.content).slice(-3), ['warm me up', REPLY, 'and now?']);
  assert.ok(!last.messages.some((m) => m.content === PING));
});

test('"/compact" while another reply lands folds only the messages it summarised', async () => {
  const chatId = await sendInNewChat(page, 'the old part [fake:hold]');
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the first reply held' });
  await release(openrouter);
  await idle(chatId);
  await waitFor(() => storedMessages(chatId)?.length === 2, { what: 'the first reply stored' });

  // The recap request ends with the old question's marker, so it is held until released.
  await typeAndEnter(page, '/compact');
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the recap request held' });
  assert.equal(await page.evaluate('document.querySelector(".composer-box").value'), '');
  await typeAndEnter(page, 'a new question');
  await idle(chatId);
  await waitFor(() => storedMessages(chatId)?.length === 4, { what: 'the new reply stored' });
  await release(openrouter);
  await waitFor(() => storedMessages(chatId)?.some((m) => m.compacted), { what: 'the folded messages', timeout: 30000 });

  const file = storedChat(chatId);
  assert.deepEqual(file.messages.map((m) => [m.content, m.compacted ?? false]), [
    ['the old part [fake:hold]', true], [REPLY, true], ['a new question', false], [REPLY, false],
  ]);
  assert.equal(file.summary, REPLY);
  assert.equal(file.compactGen, 1);
  assert.equal(file.compactedCount, 2);
  const recap = (await sentBodies()).find((b) => b.messages[0]?.content.startsWith('You compress part of a conversation'));
  assert.equal(recap.messages[1].content, `Turns to compact:\n\nUSER: the old part [fake:hold]\n\nASSISTANT: ${REPLY}`);
});
