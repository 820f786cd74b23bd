// Screens in a chat, in the real shell on two screens against the fake
// OpenRouter: the Screen Tool lists both monitors with thumbnails, a click
// attaches a fresh capture and the message is stored as a screenshot message;
// the fourth screenshot message expires the oldest and the next request
// carries the note that stands in for it. Tickets: TS-1 and TS-2 in order,
// delete and renumber, and the guidance in the request. Copying a reply to
// the X clipboard, and dictating with a fake capture device.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { run, waitFor } from '../harness/display.mjs';
import { withText } from '../harness/desktop.mjs';
import { startChatShell, chatPostsOf, sendInNewChat, typeAndEnter, NO_TITLES, SAVE_KEY } from '../harness/chat-shell.mjs';
import { dataUrlBytes, jpegSize } from '../harness/images.mjs';
import { openToolsGroup } from '../harness/tools-group.mjs';

const VISION_MODEL = 'google/gemini-3.8-flash';
const SCREENS = [{ width: 1920, height: 1080 }, { width: 1366, height: 768 }];
const EXPIRED_DESCRIBED =
  "\n\n[A screenshot was attached here. Its pixels have since expired (they are kept on the user's device only, and only briefly). This is the description made when it was taken:\na settings dialog]";

let shell, openrouter, page, seam;

before(async () => {
  shell = await startChatShell('screens', {
    display: { windowManager: false, outputs: SCREENS.map((s) => `${s.width}x${s.height}`) },
    // A fake capture device, and no automatic grant: the shell answers the page's microphone request.
    env: { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --use-fake-device-for-media-stream' },
    setup: `${SAVE_KEY} ${NO_TITLES} await workspace.setSetting('model', ${JSON.stringify(VISION_MODEL)});`,
  });
  ({ openrouter, page, seam } = shell);
});

after(() => shell?.stop());

const chatPosts = () => chatPostsOf(openrouter);
const click = (selector, index = 0) => page.click(`document.querySelectorAll(${JSON.stringify(selector)})[${index}]`);
const activeChat = () => seam('return workspace.activeChat() ?? null;');

/** The strip's thumbnails once both screens have one, decoded. */
const thumbnails = () =>
  page.evaluate(`(async () => {
    const imgs = [...document.querySelectorAll('.shot-strip .shot-btn img')];
    if (imgs.length !== 2) return null;
    await Promise.all(imgs.map((i) => i.decode()));
    return imgs.map((i) => i.src);
  })()`);

/** Opens the tool when it is folded, attaches screen `index` and sends `text`; answers once the reply is in. */
async function sendWithCapture(text, index = 0) {
  if (!(await page.evaluate('!!document.querySelector(".shot-strip")'))) await click('.shot-arm');
  await waitFor(() => page.evaluate('document.querySelectorAll(".shot-strip .shot-btn:not([disabled])").length === 2'), { what: 'the strip', timeout: 30000 });
  await click('.shot-btn', index);
  await waitFor(() => page.evaluate('document.querySelectorAll(".pending-thumb img").length === 1'), { what: 'the attached capture', timeout: 30000 });
  return sendAndSettle(text);
}

async function sendAndSettle(text) {
  const posts = (await chatPosts()).length;
  await typeAndEnter(page, text);
  await waitFor(async () => (await chatPosts()).length > posts, { what: 'the request', timeout: 30000 });
  const chatId = await waitFor(() => seam('return workspace.state.activeChatId;'), { what: 'the chat' });
  await waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}];`), { what: 'the reply', timeout: 60000 });
  return chatId;
}

test('the Screen Tool lists both monitors; a click attaches a fresh capture; old screenshots expire into a note', async () => {
  await seam('workspace.goQuickHome();');
  await click('.shot-arm');
  const thumbs = await waitFor(thumbnails, { what: 'both thumbnails', timeout: 30000 });
  assert.deepEqual(thumbs.map((u) => jpegSize(dataUrlBytes(u)).width), [240, 240]);
  const titles = await page.evaluate('[...document.querySelectorAll(".shot-btn")].map((b) => b.title)');
  assert.ok(titles.every((t, i) => t.endsWith(`(${SCREENS[i].width}×${SCREENS[i].height})`)), titles.join(' | '));

  const chatId = await sendWithCapture('what is on screen 1?');
  const sent = (await chatPosts()).at(-1).body.messages.at(-1);
  const image = sent.content.find((p) => p.type === 'image_url').image_url.url;
  assert.deepEqual(jpegSize(dataUrlBytes(image)), SCREENS[0]);
  let chat = await activeChat();
  assert.equal(chat.id, chatId);
  assert.equal(chat.messages[0].shot, true);

  for (let i = 2; i <= 4; i++) await sendWithCapture(`screenshot ${i}`, i % 2);
  chat = await activeChat();
  const users = chat.messages.filter((m) => m.role === 'user');
  assert.equal(users[0].shotExpired, true);
  assert.equal(users[0].images, undefined);
  assert.ok(users.slice(1).every((m) => m.shot && m.images.length === 1));
  await waitFor(async () => (await page.evaluate('document.body.innerText')).includes('📷 screenshot expired'), { what: 'the expired mark' });

  // Without a description the expired screenshot asks for a fresh capture; with one, it travels as text.
  // Every screenshot is described in the background once sent; older ones then travel as that text.
  // The first one's description is taken away to see the note without one.
  const described = () => activeChat().then((c) => c.messages.filter((m) => m.role === 'user' && m.imagesDistilled));
  await waitFor(async () => (await described()).length === 4, { what: 'the background descriptions', timeout: 30000 });
  const secondDescription = (await described())[1].imagesDistilled;
  await seam(`const c = workspace.activeChat(); await workspace.commitConversation({ ...c, messages: c.messages.map((m, i) => { if (i) return m; const { imagesDistilled, ...rest } = m; return rest; }) });`);
  await sendAndSettle('and now?');
  let history = (await chatPosts()).at(-1).body.messages.filter((m) => m.role === 'user');
  assert.equal(history[0].content, 'what is on screen 1?\n\n[A screenshot was attached here and has since expired. If you need to see that screen, ask for a fresh capture.]');
  assert.equal(history[1].content, `screenshot 2\n\n[1 attached image(s), previously described by a vision model:\n${secondDescription}]`);
  await seam(`const c = workspace.activeChat(); await workspace.commitConversation({ ...c, messages: c.messages.map((m, i) => (i === 0 ? { ...m, imagesDistilled: 'a settings dialog' } : m)) });`);
  await sendAndSettle('once more');
  history = (await chatPosts()).at(-1).body.messages.filter((m) => m.role === 'user');
  assert.equal(history[0].content, `what is on screen 1?${EXPIRED_DESCRIBED}`);
});

test('tickets TS-1 and TS-2 in order; the guidance goes with a ticket; deleting the last number gives it out again', async () => {
  await openToolsGroup(page);
  await page.click(withText('.tab', 'Tech Support'), 'the Tech Support tab');
  await waitFor(() => page.evaluate('document.body.innerText.includes("No support chats yet.")'), { what: 'the empty rail' });
  const newTicket = () => page.click(`[...document.querySelectorAll('.support-rail .new-chat')].find((b) => b.textContent.includes('New support chat'))`, 'New support chat');
  const refs = () => page.evaluate('[...document.querySelectorAll(".support-rail-item .support-ref")].map((r) => r.textContent)');
  await newTicket();
  await waitFor(async () => (await refs()).length === 1, { what: 'TS-1' });
  await sendAndSettle('the installer stops halfway');
  const system = (await chatPosts()).at(-1).body.messages.filter((m) => m.role === 'system').map((m) => m.content);
  assert.ok(system.some((t) => t.startsWith("You can see the user's screen through screenshots they attach.")), system.join('\n---\n'));
  await newTicket();
  await waitFor(async () => (await refs()).length === 2, { what: 'TS-2' });
  assert.deepEqual(await refs(), ['TS-2', 'TS-1']);

  // Closing TS-2 moves it below the open one.
  await click('.support-menu-wrap button', 0);
  await page.click(`[...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent.includes('Close ticket'))`, 'Close ticket');
  await waitFor(async () => (await refs()).join() === 'TS-1,TS-2', { what: 'the closed ticket below' });

  // Deleting TS-2 (the highest) gives its number to the next ticket.
  await click('.support-menu-wrap button', 1);
  await page.click(`[...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent.includes('Delete ticket'))`, 'Delete ticket');
  await page.click(`[...document.querySelectorAll('.delete-card button')].find((b) => /^Delete/.test(b.textContent))`, 'the delete question\'s Delete');
  await waitFor(async () => (await refs()).join() === 'TS-1', { what: 'TS-2 gone' });
  await newTicket();
  await waitFor(async () => (await refs()).join() === 'TS-2,TS-1', { what: 'a new TS-2' });
});

test('"Copy all" puts the reply on the X clipboard', async () => {
  await sendInNewChat(page, 'something to copy');
  const reply = await waitFor(() => page.evaluate(`(() => {
    const all = [...document.querySelectorAll('.msg-tool[aria-label="Copy all message text"]')];
    return all.length >= 2 && !all.at(-1).disabled ? all.length : null;
  })()`), { what: 'the reply', timeout: 30000 });
  const last = `document.querySelectorAll('.msg-tool[aria-label="Copy all message text"]')[${reply - 1}]`;
  const text = await seam(`const chat = workspace.activeChat(); return chat.messages.at(-1).content;`);
  assert.ok(text.length > 0);
  await page.press(last);
  await waitFor(() => run('xclip', ['-o', '-selection', 'clipboard'], shell.display.env) === text, { what: 'the reply on the clipboard' });
  assert.doesNotMatch(await page.evaluate(`${last}.textContent + ${last}.title`), /failed/i);
});

test('Dictate asks the shell for the microphone, listens once it is open and drops the words into the box', async () => {
  const mic = 'document.querySelector(\'button[aria-label="Dictate"]\')';
  const uploads = async () => (await shell.openrouter.log('/api/v1/audio/transcriptions')).length;
  const before = await uploads();
  // A click starts; the button shows it listens only once the microphone is open.
  await page.press(mic);
  // Listening, or an error in its place.
  await waitFor(() => page.evaluate(`(() => { const b = ${mic}; return b.getAttribute('aria-pressed') === 'true' || !b.title.startsWith('Dictate —'); })()`),
    { what: 'the microphone to open', timeout: 30000 });
  assert.equal(await page.evaluate(`${mic}.getAttribute('aria-pressed')`), 'true', await page.evaluate(`${mic}.title`));
  await new Promise((r) => setTimeout(r, 1500)); // the speaking itself
  await page.press(mic);
  await waitFor(async () => (await uploads()) > before, { what: 'the recording to be uploaded', timeout: 30000 });
  await waitFor(() => page.evaluate(`document.querySelector('.composer-box').value.includes('hello from the fake microphone')`),
    { what: 'the words in the box', timeout: 30000 });
  assert.equal(await page.evaluate(`${mic}.getAttribute('aria-pressed')`), 'false');
  assert.doesNotMatch(await page.evaluate(`${mic}.title`), /blocked/i);
});
