// Sizing and compaction from the composer in the real shell against the fake
// OpenRouter: an armed scope sizes the draft and holds it as a question before
// anything is sent; "Compact first" on the context warning folds the chat and
// keeps the draft for the send after it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startingWith } from '../harness/desktop.mjs';
import { startChatShell, sendInNewChat, typeAndEnter, SAVE_KEY, NO_TITLES } from '../harness/chat-shell.mjs';

const COMPLETIONS = '/api/v1/chat/completions';
const REPLY = 'Hello from the fake OpenRouter. This reply arrives in several chunks.';

let shell, openrouter, page, seam, storedChat;

before(async () => {
  shell = await startChatShell('chat-sizing', { setup: SAVE_KEY + NO_TITLES });
  ({ openrouter, page, seam, storedChat } = shell);
});

after(() => shell?.stop());

const bodyText = () => page.evaluate('document.body.innerText');
const click = (selector) => page.click(`document.querySelector(${JSON.stringify(selector)})`);
const clickButton = (text) => page.click(startingWith('button', text), `the ${text} button`);
const boxValue = () => page.evaluate('document.querySelector(".composer-box").value');
const sentBodies = async () => (await openrouter.log(COMPLETIONS)).filter((r) => r.method === 'POST').map((r) => r.body);
const idle = (chatId) => waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}];`), { what: 'the chat to be idle', timeout: 60000 });
const activeChat = () => seam('return workspace.state.activeChatId;');

test('an armed scope sizes the draft first, holds it as a question, and sends the confirmed scope', async () => {
  const chatId = await sendInNewChat(page, 'hello');
  await idle(chatId);
  await openrouter.reset();
  await openrouter.configure({ replies: ['{"length":"brief","shape":"list","words":[60,120],"why":"a short list"}', 'Red, green, blue.'] });

  await click('button.more-toggle');
  await clickButton('⟡ scope');
  await waitFor(() => page.evaluate('!!document.querySelector("button.more-toggle.armed")'), { what: 'the armed toggle' });
  await typeAndEnter(page, 'List three colours');
  await waitFor(async () => (await bodyText()).includes('Suggested scope: brief · list · 60–120 words'), { what: 'the scope card', timeout: 30000 });
  assert.ok((await bodyText()).includes('a short list · the scoper saw only this message, not the conversation.'));
  // Only the sizing call went out, and the draft is still in the box.
  const [sizer, ...rest] = await sentBodies();
  assert.equal(rest.length, 0);
  assert.deepEqual(sizer.messages.map((m) => m.role), ['system', 'user']);
  assert.ok(sizer.messages[0].content.startsWith('You size requests. You do not answer them.'));
  assert.equal(sizer.messages[1].content, 'List three colours');
  assert.equal(await boxValue(), 'List three colours');

  await clickButton('Confirm & send');
  await idle(chatId);
  await waitFor(() => storedChat(chatId)?.messages.length === 4, { what: 'the scoped reply stored' });
  const [, question, reply] = storedChat(chatId).messages.slice(1);
  assert.deepEqual(question.scope, { length: 'brief', shape: 'list', words: [60, 120], why: 'a short list' });
  assert.equal(reply.content, 'Red, green, blue.');
  const sent = (await sentBodies())[1];
  assert.ok(sent.messages.some((m) => m.role === 'system' && m.content.startsWith('SCOPE — set by the user for this message.') && m.content.includes('length: brief (60–120 words)')));
  assert.equal(await boxValue(), '');
  assert.ok(await page.evaluate('!!document.querySelector("button.more-toggle:not(.armed)")'), 'the send used up the arm');
});

test('"Compact first" on the context warning folds the older turns and keeps the draft', async () => {
  const chatId = await sendInNewChat(page, 'the first question');
  await idle(chatId);
  await typeAndEnter(page, 'the second question');
  await idle(chatId);
  await waitFor(() => storedChat(chatId)?.messages.length === 4, { what: 'two turns stored' });
  await openrouter.reset();
  // A tiny window for the chat's model, so the next send crosses the warning.
  await seam(`
    const model = workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)}).model ?? workspace.state.settings.model;
    workspace.set({ liveModels: [...workspace.state.liveModels.filter((m) => m.id !== model), { id: model, name: model, description: '', contextTokens: 400 }] });
    await workspace.updateSettings((s) => ({ ...s, contextWarnEnabled: true, contextWarnPct: 10, keepLastAi: 1, keepLastUser: 0 }));
  `);
  await typeAndEnter(page, 'the third question');
  await waitFor(async () => /Context is at \d+% — compacting keeps replies sharper\./.test(await bodyText()), { what: 'the context warning', timeout: 30000 });
  assert.equal((await sentBodies()).length, 0);

  await clickButton('Compact first');
  await waitFor(() => storedChat(chatId)?.summary === REPLY, { what: 'the recap stored', timeout: 30000 });
  const chat = storedChat(chatId);
  assert.deepEqual(chat.messages.map((m) => m.compacted ?? false), [true, true, true, false]);
  assert.equal(await boxValue(), 'the third question');
  assert.equal(await activeChat(), chatId);
  const [recap] = await sentBodies();
  assert.ok(recap.messages[0].content.startsWith('You compress part of a conversation'));
  assert.equal(recap.messages[1].content, `Turns to compact:\n\nUSER: the first question\n\nASSISTANT: ${REPLY}\n\nUSER: the second question`);
  await waitFor(async () => (await bodyText()).includes('⌁ 3 earlier messages compacted into a summary'), { what: 'the divider' });
});
