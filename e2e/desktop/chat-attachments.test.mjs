// Attachments in the real shell against the fake OpenRouter: files dropped on
// the window are read by the page's own image decoder and canvas (a large
// photo arrives as a 1,024 px JPEG, a file with a NUL byte is skipped by
// name), a send into a busy chat keeps the draft, the images and the
// documents, and five images for a four-image model are stitched into one grid.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { withText } from '../harness/desktop.mjs';
import { startChatShell, chatPostsOf, BUSY, typeAndEnter, heldStreams, release, SAVE_KEY, NO_TITLES } from '../harness/chat-shell.mjs';

const VISION_MODEL = 'google/gemini-3.8-flash';

let shell, display, openrouter, page, seam;

before(async () => {
  // A title request would be a second held stream of the [fake:hold] question.
  shell = await startChatShell('chat-attachments', { setup: `${SAVE_KEY} ${NO_TITLES} await workspace.setSetting('model', ${JSON.stringify(VISION_MODEL)});` });
  ({ display, openrouter, page, seam } = shell);
});

after(() => shell?.stop());

const bodyText = () => page.evaluate('document.body.innerText');

/** Drops files made in the page (PNG pictures drawn on a canvas, texts) onto the window as the platform's drag and drop does. */
function dropFiles(specs) {
  return page.evaluate(`(async () => {
    const files = [];
    for (const s of ${JSON.stringify(specs)}) {
      if (s.width) {
        const c = document.createElement('canvas');
        c.width = s.width;
        c.height = s.height;
        const ctx = c.getContext('2d');
        ctx.fillStyle = '#3a6';
        ctx.fillRect(0, 0, s.width, s.height);
        const blob = await new Promise((resolve) => c.toBlob(resolve, 'image/png'));
        files.push(new File([blob], s.name, { type: 'image/png' }));
      } else files.push(new File([s.content], s.name, { type: s.type ?? '' }));
    }
    const data = new DataTransfer();
    files.forEach((f) => data.items.add(f));
    const target = document.querySelector('.composer') ?? document.body;
    for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
  })()`);
}

/** The pending row: each thumbnail's type and decoded size, and the document chips. */
const pendingRow = () =>
  page.evaluate(`(async () => {
    const images = await Promise.all([...document.querySelectorAll('.pending-thumb img')].map((img) => img.decode().then(() => [img.src.slice(0, 22), img.naturalWidth, img.naturalHeight])));
    const docs = [...document.querySelectorAll('.pending-doc span')].map((s) => s.textContent);
    return { images, docs };
  })()`);

const chatPosts = () => chatPostsOf(openrouter);
const userMessages = (chatId) => seam(`return workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)}).messages.filter((m) => m.role === 'user');`);

async function newChat(text) {
  await seam('workspace.goQuickHome();');
  await waitFor(() => page.evaluate('document.querySelector(".composer-box")?.value === ""'), { what: 'an empty composer' });
  await typeAndEnter(page, text);
  return waitFor(() => seam('return workspace.state.activeChatId;'), { what: 'the new chat' });
}

async function settled(chatId) {
  await waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}];`), { what: 'the run to end', timeout: 60000 });
}

test('a dropped photo arrives as a 1,024 px JPEG; a file with a NUL byte is skipped by name and the other document becomes an artifact of a new chat', async () => {
  // The notice clears itself after a few seconds, which a loaded machine can let pass before it is read.
  await seam(`workspace.goQuickHome(); workspace.showError(null); window.__seenNotices = [];
    window.__stopNotices = workspace.subscribe(() => workspace.state.notice && window.__seenNotices.push(workspace.state.notice));`);
  await dropFiles([
    { name: 'photo.png', width: 4000, height: 3000 },
    { name: 'blob.bin', content: 'ab\u0000cd' },
    { name: 'notes.md', content: '# Notes', type: 'text/markdown' },
  ]);
  const row = await waitFor(async () => {
    const r = await pendingRow();
    return r.images.length === 1 && r;
  }, { what: 'the pending attachments', timeout: 30000 });
  assert.deepEqual(row, { images: [['data:image/jpeg;base64', 1024, 768]], docs: [] });
  const artifacts = await waitFor(() => seam('return workspace.activeChat()?.artifacts?.map((a) => [a.name, a.content, a.scope]);'), { what: 'the added artifact' });
  assert.deepEqual(artifacts, [['notes', '# Notes', 'ondemand']]);
  const notices = await seam('window.__stopNotices(); return window.__seenNotices;');
  assert.ok(notices.includes('Added 1 file to 📎 artifacts (🗂 Indexed)'), notices.join(' | '));
  assert.match(await page.evaluate('document.querySelector(".error-bar")?.textContent ?? ""'), /blob\.bin doesn't look like a text file, so it was skipped\./);
  await page.evaluate(`document.querySelectorAll('.pending-thumb button, .pending-doc button').forEach((b) => b.click())`);
  await waitFor(async () => (await pendingRow()).images.length + (await pendingRow()).docs.length === 0, { what: 'the emptied row' });
});

test('a send into a busy chat keeps the draft and the images, a dropped document becomes its artifact at once; once free the send goes out', async () => {
  const chatId = await newChat('first [fake:hold]');
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the held stream' });
  await dropFiles([{ name: 'shot.png', width: 640, height: 480 }, { name: 'plan.md', content: 'step one' }]);
  await waitFor(async () => (await pendingRow()).images.length === 1, { what: 'the pending image', timeout: 30000 });
  await typeAndEnter(page, 'second question');
  await waitFor(async () => (await page.evaluate('document.querySelector(".error-bar")?.textContent ?? ""')).includes(BUSY), { what: 'the busy text' });
  const names = await waitFor(() => seam(`return workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)}).artifacts?.map((a) => a.name);`), { what: 'the artifact' });
  assert.deepEqual(names, ['plan']);
  const kept = { box: 'second question', row: { images: [['data:image/jpeg;base64', 640, 480]], docs: [] } };
  assert.deepEqual({ box: await page.evaluate('document.querySelector(".composer-box").value'), row: await pendingRow() }, kept);
  await release(openrouter);
  await settled(chatId);
  assert.deepEqual({ box: await page.evaluate('document.querySelector(".composer-box").value'), row: await pendingRow() }, kept);
  assert.equal((await userMessages(chatId)).length, 1);

  await typeAndEnter(page, '');
  await settled(chatId);
  const [, second] = await userMessages(chatId);
  assert.equal(second.content, 'second question');
  assert.equal(second.files, undefined);
  assert.match(second.images[0], /^data:image\/jpeg;base64,/);
  const last = (await chatPosts()).at(-1).body.messages.at(-1);
  assert.deepEqual(last.content.map((p) => p.type), ['text', 'image_url']);
  assert.equal(last.content[0].text, 'second question');
  assert.deepEqual(await pendingRow(), { images: [], docs: [] });
  assert.equal(await page.evaluate('document.querySelector(".composer-box").value'), '');
});

test('five images for a model that takes four are stitched into one labelled 2,344 × 1,618 grid', async () => {
  await seam('workspace.goQuickHome(); workspace.showError(null);');
  await dropFiles([1, 2, 3, 4, 5].map((i) => ({ name: `p${i}.png`, width: 800 + i * 100, height: 600 })));
  await waitFor(async () => (await pendingRow()).images.length === 5, { what: 'five pending images', timeout: 30000 });
  await typeAndEnter(page, 'compare them');
  await waitFor(async () => (await bodyText()).includes('Gemini 3.8 Flash accepts only 4 images per message.'), { what: 'the image choice' });
  assert.deepEqual(await pendingRow(), { images: [], docs: [] });
  const before = (await chatPosts()).length;
  await page.click(withText('.held-bar button', 'Stitch into 1 & send'), 'Stitch into 1 & send');
  const chatId = await waitFor(() => seam('return workspace.state.activeChatId;'), { what: 'the chat' });
  await settled(chatId);
  const [question] = await userMessages(chatId);
  assert.equal(question.displayImages.length, 5);
  assert.equal(question.meta, '5 images stitched into one grid — Gemini 3.8 Flash accepts 4 images per message.');
  const size = await page.evaluate(`(async () => { const img = new Image(); img.src = ${JSON.stringify(question.images[0])}; await img.decode(); return [img.naturalWidth, img.naturalHeight]; })()`);
  assert.deepEqual(size, [2344, 1618]);
  const posts = await chatPosts();
  assert.equal(posts.length, before + 1);
  const content = posts.at(-1).body.messages.at(-1).content;
  assert.equal(content.filter((p) => p.type === 'image_url').length, 1);
  assert.match(content[0].text, /^compare them\n\n\[The attached picture is a grid of 5 separate images, labeled "Image 1"…"Image 5"\. Treat each as its own image\.\]$/);
});
