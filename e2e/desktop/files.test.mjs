// A chat's own files folder in the real shell: made under the data folder's
// chat-files, listed folders first with hidden and system files left out and
// sizes in KiB, a new file created from a typed name; a chat pulled from the
// account with a files root of another machine has no folder here.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/display.mjs';
import { withText } from '../harness/desktop.mjs';
import { startChatShell, PASSWORD } from '../harness/chat-shell.mjs';

let shell, page, seam, dirs;

before(async () => {
  shell = await startChatShell('files', { provider: false, setup: null });
  ({ page, seam, dirs } = shell);
});

after(() => shell?.stop());

const text = () => page.evaluate('document.querySelector(".side-panel")?.innerText ?? ""');
const clickButton = (label) => page.click(withText('.side-panel button', label), `the ${label} button`);
const rows = () => page.evaluate('[...document.querySelectorAll(".wsf-file-row")].map((r) => r.innerText.replace(/\\s+/g, " ").trim())');

/** Types into the panel's name field, once it is on screen, as React sees typing. */
const typeName = (value) =>
  waitFor(() => page.evaluate(`(() => {
    const input = document.querySelector('.wsf-name-row input');
    if (!input) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(value)});
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  })()`), { what: 'the name field' });

test('a chat gets its folder; the listing orders, hides and sizes; a typed name makes a Markdown file', async () => {
  await seam(`const c = workspace.startNewChat('single'); await workspace.commitRename(c.id, 'Kapitel Über Straßen'); workspace.setSidePanel('files');`);
  await waitFor(async () => (await text()).includes('This chat has no folder yet'), { what: 'the no-folder face' });
  await clickButton('Create folder');
  const root = join(dirs.data, 'chat-files', 'kapitel-uber-stra-en');
  await waitFor(async () => (await seam('return workspace.activeChat().filesRoot ?? null;')) === root, { what: 'the chat folder' });
  assert.ok(existsSync(root));

  mkdirSync(join(root, 'notes'));
  mkdirSync(join(root, '.git'));
  writeFileSync(join(root, 'notes', 'a.md'), 'x'.repeat(1600));
  writeFileSync(join(root, 'readme.md'), 'x'.repeat(300));
  writeFileSync(join(root, 'empty.md'), '');
  for (const hidden of ['.env', 'Thumbs.db', 'desktop.ini', join('.git', 'config')]) writeFileSync(join(root, hidden), 'x');
  await clickButton('Refresh');
  await waitFor(async () => (await rows()).length === 3, { what: 'the listing' });
  assert.deepEqual(await rows(), ['notes/a.md 2k', 'empty.md 1k', 'readme.md 1k']);

  await clickButton('＋');
  await typeName('lpt1.txt');
  await waitFor(async () => (await text()).includes('reserved Windows name: lpt1.txt'), { what: 'the name check' });
  await typeName('draft');
  await clickButton('Create');
  await waitFor(async () => (await rows()).includes('draft.md 1k'), { what: 'the new file' });
  assert.ok(readdirSync(root).includes('draft.md'));
});

test('a pulled chat that carries a files root shows that it has no folder', async () => {
  const session = await (await fetch(`${shell.service.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: shell.service.anonKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: shell.email, password: PASSWORD }),
  })).json();
  const now = Date.now();
  const chat = { id: 'pulled-1', title: 'From elsewhere', mode: 'single', createdAt: now, updatedAt: now, filesRoot: join(dirs.data, 'chats'), messages: [{ id: 'm1', role: 'user', content: 'hello' }] };
  const res = await fetch(`${shell.service.url}/rest/v1/chats`, {
    method: 'POST',
    headers: { apikey: shell.service.anonKey, Authorization: `Bearer ${session.access_token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ user_id: session.user.id, id: chat.id, data: chat, updated_at: now }),
  });
  assert.ok(res.ok, await res.text());
  await page.evaluate('window.__lqTest.sync.runFirstSync(true)');
  await waitFor(() => seam(`return workspace.state.conversations.some((c) => c.id === 'pulled-1');`), { what: 'the pulled chat', timeout: 30000 });
  assert.equal(await seam(`return 'filesRoot' in workspace.state.conversations.find((c) => c.id === 'pulled-1');`), false);
  await seam(`workspace.openChat('pulled-1'); workspace.setSidePanel('files');`);
  await waitFor(async () => (await text()).includes('This chat has no folder yet'), { what: 'the no-folder face' });
});
