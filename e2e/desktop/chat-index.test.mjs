// The chat index in the real shell: the shell's listing gives the sizes and
// times the index is checked against, so a data folder with an index paints
// its rows before the chats are read, and where the files changed since, only
// the files' truth is shown.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome } from '../harness/desktop.mjs';
import { PASSWORD, launchSignedIn } from '../harness/chat-shell.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';

let display, service;
before(async () => {
  [display, service] = await Promise.all([startDisplay({ windowManager: false }), startService({ args: ['--auto-confirm'] })]);
});
after(async () => {
  await service?.stop();
  await display?.stop();
});

const NAMES = ['Alpha', 'Beta', 'Gamma', 'Delta'];
const STARTS = 8;
const quickChat = (name, i) => ({
  id: `idx${name.toLowerCase()}`,
  quickSeq: i + 1,
  quick: true,
  title: name,
  mode: 'single',
  messages: [{ id: `m-${name}`, role: 'user', content: `a question about ${name}` }],
  createdAt: Date.now() - 60_000 + i,
  updatedAt: Date.now() - 60_000 + i,
});
const chatPath = (dirs, name) => join(dirs.data, 'chats', `idx${name.toLowerCase()}.json`);
const indexPath = (dirs) => join(dirs.data, 'chats', 'chat-index.json');

function readIndex(dirs) {
  try {
    return JSON.parse(readFileSync(indexPath(dirs), 'utf8'));
  } catch {
    return undefined; // not written yet
  }
}

/** Every sidebar title shown during the start-up load, marked by whether the chats were read by then. */
const WATCH_TITLES = `
  window.__titlesSeen = [];
  new MutationObserver(() => {
    const read = document.querySelector('main [role=status]')?.textContent !== 'Loading your chats…';
    for (const t of document.querySelectorAll('.sidebar .chat-title')) {
      const seen = (read ? 'read: ' : 'index: ') + t.textContent;
      if (!window.__titlesSeen.includes(seen)) window.__titlesSeen.push(seen);
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
`;

/**
 * A data folder of four quick chats, started and signed in until the index
 * covers all four; `change(dirs, index)` then edits the folder behind the
 * program's back and the page starts again over it.
 */
async function restartOver(name, change) {
  const dirs = freshHome();
  mkdirSync(join(dirs.data, 'chats'), { recursive: true, mode: 0o700 });
  NAMES.forEach((n, i) => writeFileSync(chatPath(dirs, n), JSON.stringify(quickChat(n, i), null, 2), { mode: 0o600 }));
  const email = `${name}-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);
  const app = await launchSignedIn(appEnv(display, dirs, { LUMARO_ACCOUNT_SERVICE_URL: service.url, LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey }), email);
  try {
    const index = await waitFor(() => {
      const doc = readIndex(dirs);
      return doc?.entries.length === NAMES.length && doc.entries.every((e) => statSync(join(dirs.data, 'chats', e.name)).size === e.size) && doc;
    }, { what: 'the index of all four chats', timeout: 20000 });
    change(dirs, index);
    // Each start rebuilds the index from what it read: every try starts again from the one planted here.
    const planted = readFileSync(indexPath(dirs), 'utf8');
    await app.main.client.Page.enable();
    await app.main.client.Page.addScriptToEvaluateOnNewDocument({ source: WATCH_TITLES });
    // A read of four small chats can end before the account check lets any frame paint; such a start shows no rows to
    // watch, so the page starts again until one paints before its chats are read.
    let seen = [];
    for (let start = 0; start < STARTS && !seen.some((s) => s.startsWith('index: ')); start++) {
      writeFileSync(indexPath(dirs), planted);
      await app.main.evaluate('location.reload(), true');
      await waitFor(() => app.main.evaluate('!!window.__lqTest?.workspace.state.appLoaded && !!document.querySelector(".composer-box")').catch(() => false),
        { what: 'the frame with its chats read', timeout: 30000 });
      seen = await app.main.evaluate('window.__titlesSeen');
    }
    const shown = await app.main.evaluate(`[...document.querySelectorAll('.sidebar .chat-title')].map((t) => t.textContent)`);
    return { dirs, seen, shown };
  } finally {
    await app.stop();
  }
}

test('a data folder with an index shows its rows before the chats are read, then the chats as read', async () => {
  const { seen, shown } = await restartOver('index-start', (dirs, index) => {
    // Only the index says this: seen on screen, it was the index's row, its stamps matching the shell's listing.
    index.entries.find((e) => e.row.title === 'Alpha').row.title = 'Alpha, from the index';
    writeFileSync(indexPath(dirs), JSON.stringify(index));
  });
  assert.deepEqual(seen.filter((s) => s.startsWith('index: ')).sort(), ['index: Alpha, from the index', 'index: Beta', 'index: Delta', 'index: Gamma']);
  assert.deepEqual([...shown].sort(), NAMES.slice().sort());
});

test('where the files changed since the index, only the files’ truth is shown', async () => {
  const { dirs, seen, shown } = await restartOver('index-stale', (d) => {
    const beta = JSON.parse(readFileSync(chatPath(d, 'Beta'), 'utf8'));
    writeFileSync(chatPath(d, 'Beta'), JSON.stringify({ ...beta, title: 'Beta, edited elsewhere' }, null, 2));
    rmSync(chatPath(d, 'Gamma'));
    writeFileSync(chatPath(d, 'Delta'), '{ "id": "idxdelta", "messages": [');
  });
  // Before the read only the unchanged chat; the edited, removed and broken ones never from the index.
  assert.deepEqual(seen.filter((s) => s.startsWith('index: ')), ['index: Alpha']);
  assert.ok(shown.includes('Beta, edited elsewhere'), shown.join(', '));
  assert.ok(!shown.includes('Beta'), shown.join(', '));
  assert.ok(readdirSync(join(dirs.data, 'chats')).some((f) => f.startsWith('idxdelta.json.corrupt-')), 'the broken chat moved aside');
  assert.ok(!existsSync(chatPath(dirs, 'Delta')) || JSON.parse(readFileSync(chatPath(dirs, 'Delta'), 'utf8')).title === 'Delta');
});
