// Transcript navigation in the real shell: ▲ and ▼ step between messages and
// the last ▼ lands at the very bottom, the bookmark steps stop only at
// bookmarked messages, and "⤓" is accented while the reader is away from the
// end; in the plain list and in the long (virtualised) list.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch } from '../harness/desktop.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';

const PASSWORD = 'password1';
let display, service, app, page;

before(async () => {
  [display, service] = await Promise.all([startDisplay({ windowManager: false }), startService({ args: ['--auto-confirm'] })]);
  app = await launch(appEnv(display, freshHome(), { LUMARO_ACCOUNT_SERVICE_URL: service.url, LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey }));
  page = app.main;
  await page.evaluate(`localStorage.setItem('lq-test:seams', '1'); location.reload()`);
  await waitFor(() => page.evaluate('document.readyState === "complete" && !!window.__lqTest'), { what: 'the test seam', timeout: 30000 });
  const email = `chat-nav-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);
  await waitFor(async () => (await page.evaluate('document.body.innerText')).includes('Remember me on this device'), { what: 'the sign-in page', timeout: 30000 });
  await page.evaluate(`(() => {
    const set = (label, value) => {
      const input = [...document.querySelectorAll('label')].find((l) => l.firstChild.textContent.trim() === label).querySelector('input');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    set('Email', ${JSON.stringify(email)});
    set('Password', ${JSON.stringify(PASSWORD)});
    document.querySelector('button[type=submit]').click();
  })()`);
  await waitFor(() => page.evaluate('!!window.__lqTest?.workspace.state.appLoaded && !!document.querySelector(".composer-box")'), { what: 'the signed-in frame', timeout: 30000 });
});

after(async () => {
  await app?.stop();
  await service?.stop();
  await display?.stop();
});

const seam = (body) => page.evaluate(`(async () => { const { workspace } = window.__lqTest; ${body} })()`);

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

const click = (title) => page.evaluate(`document.querySelector('.chat-nav button[title^=${JSON.stringify(title)}]').click()`);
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
    await waitFor(atEnd, { what: 'the end of the chat' });
    assert.equal(await accented(), false);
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
