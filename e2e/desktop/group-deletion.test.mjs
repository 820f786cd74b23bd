// Deleting a workspace group in the real shell, signed in against the local
// account service: the question names the counts and the heir, "No" changes
// nothing, "Yes" moves the chats to the heir, the service records the deleted
// group, and a second device shows the chats under the heir.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch, withText } from '../harness/desktop.mjs';
import { startChatShell, seamOf, signIn, turnOnSeams, PASSWORD } from '../harness/chat-shell.mjs';

let shell, page, seam;
const ids = {};

before(async () => {
  shell = await startChatShell('groups', { provider: false, setup: null });
  ({ page, seam } = shell);
});

after(() => shell?.stop());

async function rows(table) {
  const session = await (await fetch(`${shell.service.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: shell.service.anonKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: shell.email, password: PASSWORD }),
  })).json();
  const res = await fetch(`${shell.service.url}/rest/v1/${table}?select=*`, { headers: { apikey: shell.service.anonKey, Authorization: `Bearer ${session.access_token}` } });
  return res.json();
}

const state = () => seam('return { folders: workspace.state.folders.map((f) => f.id), chats: workspace.state.conversations.map((c) => [c.id, c.folderId ?? null, c.updatedAt]) };');

/** Opens the group's menu and picks "Delete workspace", answering the question with `answer`; resolves to the question asked. */
async function deleteGroup(id, answer) {
  await page.evaluate(`window.__asked = null; window.confirm = (q) => { window.__asked = q; return ${answer}; };`);
  await page.click(`document.querySelector('.ws-group[data-folder-id="${id}"] .row-menu-btn')`, 'the group menu button');
  await page.click(withText('[role=menuitem]', 'Delete workspace'), 'Delete workspace');
  return page.evaluate('window.__asked');
}

test('deleting a three-chat group asks with the counts and the heir; "No" changes nothing; "Yes" moves its chats everywhere', async () => {
  for (const name of ['Old', 'Research', 'Work']) {
    ids[name] = await seam(`return workspace.createFolder(${JSON.stringify(name)});`);
    await seam('await new Promise((r) => setTimeout(r, 5));');
  }
  for (const [n, archived] of [[1, false], [2, true], [3, false]]) {
    await seam(`await workspace.commitChat({ id: 'work-${n}', title: 'Work ${n}', mode: 'single', folderId: ${JSON.stringify(ids.Work)}, createdAt: Date.now(), updatedAt: 0, ${archived ? 'archived: true, ' : ''}messages: [{ id: 'm${n}', role: 'user', content: 'note ${n}' }] });`);
  }
  await waitFor(async () => (await rows('chats')).filter((r) => r.data.folderId === ids.Work).length === 3, { what: 'the chats at the service', timeout: 30000 });

  await seam(`workspace.openChat('work-1');`);
  const before = await state();
  assert.equal(await deleteGroup(ids.Work, false), 'Delete this workspace? Its 3 chat(s) (1 archived) will move to "Research" (not deleted).');
  assert.deepEqual(await state(), before);
  assert.deepEqual(await rows('deleted_folders'), []);

  await deleteGroup(ids.Work, true);
  await waitFor(async () => (await rows('deleted_folders')).some((r) => r.id === ids.Work), { what: 'the deleted_folders row', timeout: 30000 });
  const local = await state();
  assert.deepEqual(local.folders.sort(), [ids.Old, ids.Research].sort());
  assert.deepEqual(local.chats.filter(([id]) => id.startsWith('work-')).map(([, folder]) => folder), [ids.Research, ids.Research, ids.Research]);
  await waitFor(async () => (await rows('chats')).every((r) => r.data.folderId === ids.Research), { what: 'the moved chats pushed', timeout: 30000 });

  // Another device signed in to the same account shows them under the heir.
  const dirs = freshHome();
  const other = await launch(appEnv(shell.display, dirs, { LUMARO_ACCOUNT_SERVICE_URL: shell.service.url, LUMARO_ACCOUNT_SERVICE_KEY: shell.service.anonKey }));
  try {
    await turnOnSeams(other.main);
    await signIn(other.main, shell.email);
    const second = seamOf(other.main);
    const seen = await waitFor(async () => {
      const s = await second('return { folders: workspace.state.folders.map((f) => f.id), chats: workspace.state.conversations.filter((c) => c.id.startsWith("work-")).map((c) => c.folderId) };');
      return s.chats.length === 3 ? s : null;
    }, { what: 'the chats on the second device', timeout: 30000 });
    assert.deepEqual(seen.chats, [ids.Research, ids.Research, ids.Research]);
    assert.ok(!seen.folders.includes(ids.Work));
    await second(`workspace.openChat('work-1');`);
    await waitFor(() => other.main.evaluate(`!!document.querySelector('.ws-group[data-folder-id="${ids.Research}"]') && !document.querySelector('.ws-group[data-folder-id="${ids.Work}"]')`), { what: 'the sidebar of the second device' });
  } finally {
    await other.stop();
  }
});
