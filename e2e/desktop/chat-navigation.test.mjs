// Transcript navigation in the real shell: ▲ and ▼ step between messages and
// the last ▼ lands at the very bottom, the bookmark steps stop only at
// bookmarked messages, and "⤓" is accented while the reader is away from the
// end; in the plain list and in the long (virtualised) list.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startChatShell } from '../harness/chat-shell.mjs';

let shell, page, seam;

before(async () => {
  shell = await startChatShell('chat-nav', { provider: false, setup: null });
  ({ page, seam } = shell);
});

after(() => shell?.stop());

/** A chat of `n` messages, tall enough to scroll, with the given ones bookmarked. */
async function openChat(id, n, bookmarked = []) {
  const messages = Array.from({ length: n }, (_, i) => ({
    id: `${id}-${i}`,
    role: i % 2 ? 'assistant' : 'user',
    content: `Message ${i}\n\n${'A line of text that fills the column. '.repeat(12)}`,
    ...(bookmarked.includes(i) ? { bookmarked: true } : {}),
  }));
  await seam(`
    workspace.set({ folders: [...workspace.state.folders, { id: 'nav', name: 'Nav', collapsed: false, createdAt: 1 }] });
    await workspace.commitConversation(${JSON.stringify({ id, title: id, mode: 'single', folderId: 'nav', messages, createdAt: 1, updatedAt: 1 })});
    workspace.selectChat(${JSON.stringify(id)});
  `);
  await waitFor(() => page.evaluate(`!!document.querySelector('.chat-nav') && [...document.querySelectorAll('.msg')].some((m) => m.textContent.includes('Message ${n - 1}'))`), { what: `chat ${id}`, timeout: 30000 });
}

const click = (title) => page.click(`document.querySelector('.chat-nav button[title^=${JSON.stringify(title)}]')`);
const accented = () => page.evaluate(`document.querySelector('.chat-nav button[title="Jump to latest"]').classList.contains('accent')`);
const scrollerOf = `(document.querySelector('.transcript [data-virtuoso-scroller]') ?? document.querySelector('.transcript'))`;
/** The messages' numbers with their tops against the scroller's top. */
const tops = () =>
  page.evaluate(`(() => {
    const top = ${scrollerOf}.getBoundingClientRect().top;
    return [...document.querySelectorAll('.msg')].map((m) => [Number(/Message (\\d+)/.exec(m.textContent)[1]), m.getBoundingClientRect().top - top]);
  })()`);
/** The message nearest the top of the view, where a step lands. */
const topMessage = async () => (await tops()).sort((a, b) => Math.abs(a[1]) - Math.abs(b[1]))[0][0];
/** The message being read: the last one whose top is at or above the top of the view. */
const reading = async () => (await tops()).filter(([, t]) => t <= 12).at(-1)[0];
const atEnd = () => page.evaluate(`(() => { const s = ${scrollerOf}; return s.scrollHeight - s.scrollTop - s.clientHeight < 2; })()`);

for (const [name, n] of [['the plain list', 20], ['the long list', 100]]) {
  test(`${name}: steps up and down, bookmarks, and the last step down lands at the bottom`, async () => {
    const id = `nav${n}`;
    await openChat(id, n, [4, 8]);
    // The long list reports reaching the bottom once it has measured what it drew, a moment after it gets there.
    await waitFor(async () => (await atEnd()) && !(await accented()), { what: 'the end of the chat, "⤓" plain' });
    // The bookmark tool's tooltip names buttons the navigation really holds.
    const named = await page.evaluate(`(() => {
      const tool = [...document.querySelectorAll('.msg-tools button')].find((b) => b.title.startsWith('Bookmark —'));
      const nav = [...document.querySelectorAll('.chat-nav button')].map((b) => b.textContent);
      return (tool.title.match(/🔖\\S*/gu) || []).map((t) => [t, nav.includes(t)]);
    })()`);
    assert.deepEqual(named, [['🔖▲', true], ['🔖▼', true]]);
    const from = await reading();
    await click('Previous message');
    await waitFor(async () => (await topMessage()) === from - 1 && (await accented()), { what: 'one message up, away from the end', timeout: 15000 });
    await click('Previous bookmark');
    await waitFor(async () => (await topMessage()) === 4, { what: 'the bookmark above', timeout: 15000 });
    await click('Next bookmark');
    await waitFor(async () => (await topMessage()) === 8, { what: 'the next bookmark', timeout: 15000 });
    await click('Next message');
    await waitFor(async () => (await topMessage()) === 9, { what: 'the next message', timeout: 15000 });
    for (let i = 0; i < n && !(await atEnd()); i++) {
      const before = await reading();
      await click('Next message');
      await waitFor(async () => (await atEnd()) || (await reading()) > before, { what: 'a step down', timeout: 15000 });
    }
    assert.ok(await atEnd(), 'repeated steps down end at the very bottom');
    await click('Previous message');
    await waitFor(accented, { what: 'away from the end', timeout: 15000 });
    await click('Jump to latest');
    await waitFor(async () => (await atEnd()) && !(await accented()), { what: 'the end again', timeout: 15000 });
  });
}

test('the buttons float clear of the messages at 800×600 and 1600×1000, in both lists', async () => {
  const resize = (width, height) => page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });
  /** How far the buttons' left edge stays right of the widest message card. */
  const clearance = () =>
    page.evaluate(`(async () => {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const nav = document.querySelector('.chat-nav').getBoundingClientRect();
      return Math.min(...[...document.querySelectorAll('.msg')].map((m) => nav.left - m.getBoundingClientRect().right));
    })()`);
  try {
    for (const [id, n] of [['clear20', 20], ['clear100', 100]]) {
      await openChat(id, n);
      for (const [w, h] of [[800, 600], [1600, 1000]]) {
        await resize(w, h);
        await waitFor(async () => (await page.evaluate('innerWidth')) === w, { what: `the ${w}×${h} window` });
        const gap = await clearance();
        assert.ok(gap >= 0, `${n} messages at ${w}×${h}: the buttons cover the messages by ${-gap} px`);
      }
    }
  } finally {
    await page.client.Emulation.clearDeviceMetricsOverride();
  }
});
