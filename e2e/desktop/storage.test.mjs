// The storage layer end to end: the real shell, its file facility and key
// protection, and a real data folder on disk. The main window does not mount
// the layer yet, so the tests drive it through the probe.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { join, relative } from 'node:path';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch } from '../harness/desktop.mjs';
import { injectProbe } from '../harness/probe.mjs';

let display;

before(async () => {
  display = await startDisplay({ windowManager: false });
});
after(() => display?.stop());

/**
 * Starts the program on the home with the probe injected. No session bus is
 * passed on, so the master key lives in the key file under the config folder.
 */
async function start(dirs, extraEnv = {}) {
  const app = await launch(appEnv(display, dirs, { DBUS_SESSION_BUS_ADDRESS: '', ...extraEnv }));
  await injectProbe(app.main);
  // Problems the layer reports to the window, and warnings it logs.
  await app.main.evaluate(`(() => {
    window.__problems = [];
    window.__warnings = [];
    window.addEventListener('lumaro-storage-problem', (e) => window.__problems.push(e.detail));
    const warn = console.warn;
    console.warn = (...args) => { window.__warnings.push(args.map(String).join(' ')); warn(...args); };
  })()`);
  return app;
}

/** Runs an async function body in the page with `storage` and the probe in scope; `args` arrives as JSON. */
const inPage = (app, body, args = null) =>
  app.main.evaluate(`(async (args) => {
    const probe = window.__lqProbe;
    const { storage } = probe;
    ${body}
  })(${JSON.stringify(args)})`);

const chat = (id, at, { messages = 2, ...fields } = {}) => ({
  id,
  title: `Chat ${id}`,
  mode: 'single',
  messages: Array.from({ length: messages }, (_, i) => ({
    id: `${id}-m${i}`,
    role: i % 2 ? 'assistant' : 'user',
    content: `message ${i} of ${id} — ${'lorem ipsum '.repeat(40)}`,
  })),
  createdAt: at,
  updatedAt: at,
  ...fields,
});

/** Every file below dir, as paths relative to it. */
function filesBelow(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile()) out.push(relative(dir, join(entry.parentPath ?? entry.path, entry.name)));
  }
  return out.sort();
}

const snapshot = (dir) => Object.fromEntries(filesBelow(dir).map((f) => [f, readFileSync(join(dir, f), 'utf8')]));
const mode = (path) => statSync(path).mode & 0o777;

test('committed chats and folders survive a restart, in a private data folder', async () => {
  const dirs = freshHome();
  let app = await start(dirs);
  let committed;
  try {
    committed = await inPage(app, `
      const { createChatCommits } = probe.storageCommits;
      const saver = probe.quickSave.createQuickChatSaver({ saveConversation: storage.saveConversation, schedulePush() {}, warn() {} });
      let chats = [], folders = [];
      const errors = [];
      const commits = createChatCommits({
        conversations: { get: () => chats, set: (l) => { chats = l; } },
        folders: { get: () => folders, set: (l) => { folders = l; } },
        quickSaver: saver,
        saveConversation: storage.saveConversation,
        saveFolders: storage.saveFolders,
        schedulePush() {},
        async pushFolders() {},
        onSaveError: (e, what) => errors.push(what + ': ' + e.message),
      });
      await commits.commitFolders(args.folders);
      await commits.commitConversation({ ...args.ordinary, folderId: args.folders[0].id });
      await commits.commitConversation(args.quick);
      return { chats, folders, errors, quickStatus: saver.status(args.quick.id) };
    `, {
      // Numbered and recent, so the program's own start-up load, which may run
      // after these commits, has nothing to number or archive and writes nothing.
      folders: [{ id: 'f-work', name: 'Work', createdAt: 1 }],
      ordinary: chat('c-ordinary', Date.now() - 1000, { messages: 6, seq: 1 }),
      quick: chat('c-quick', Date.now(), { quick: true, quickSeq: 1 }),
    });
    assert.deepEqual(committed.errors, []);
    assert.deepEqual(committed.quickStatus, { local: 'saved' });
  } finally {
    await app.stop();
  }

  const chatsDir = join(dirs.data, 'chats');
  assert.equal(mode(dirs.data), 0o700);
  assert.equal(mode(chatsDir), 0o700);
  for (const f of ['c-ordinary.json', 'c-quick.json', 'folders.json']) assert.equal(mode(join(chatsDir, f)), 0o600, f);
  // Files are 2-blank JSON named by the id.
  assert.equal(readFileSync(join(chatsDir, 'c-quick.json'), 'utf8'), JSON.stringify(committed.chats[0], null, 2));

  app = await start(dirs);
  try {
    const back = await inPage(app, 'return { chats: await storage.listConversations(), folders: await storage.loadFolders() };');
    assert.deepEqual(back.chats, committed.chats);
    assert.deepEqual(back.folders, committed.folders);
    assert.equal(back.chats[1].folderId, 'f-work');
  } finally {
    await app.stop();
  }
});

// Key texts that must never be found on disk in plain form.
function testKeys() {
  return {
    venice: `vn-${randomUUID()}`,
    openrouter: `sk-or-${randomUUID()}`,
    routeway: `rw-${randomUUID()}`,
    archived: `vn-old-${randomUUID()}`,
  };
}

const keyedSettings = (keys) => `
  const base = await storage.loadSettings();
  const settings = {
    ...base,
    apiKey: ${JSON.stringify(keys.venice)},
    openrouterApiKey: ${JSON.stringify(keys.openrouter)},
    savedProviderKeys: [{
      id: 'team-routeway', provider: 'routewayApiKey', name: 'Team', key: ${JSON.stringify(keys.routeway)}, createdAt: 5,
      archived: [{ id: 'old-1', key: ${JSON.stringify(keys.archived)}, savedAt: 1 }],
    }],
  };
  await storage.saveSettings(settings);
`;

/** Every key value a settings or keys record holds: active keys, library keys and archived keys. */
const keyValues = (record) => [
  record.apiKey, record.openrouterApiKey, record.routewayApiKey,
  ...(record.savedProviderKeys ?? []).flatMap((e) => [e.key, ...(e.archived ?? []).map((a) => a.key)]),
];

test('provider keys are sealed on disk, the master key stays out of the data folder, and they read back after a restart', async () => {
  const dirs = freshHome();
  const keys = testKeys();
  let app = await start(dirs);
  try {
    await inPage(app, keyedSettings(keys));
  } finally {
    await app.stop();
  }

  // No key text in any file of the home: data folder, web profile and config alike.
  for (const file of filesBelow(dirs.home)) {
    const bytes = readFileSync(join(dirs.home, file));
    for (const key of Object.values(keys)) assert.ok(!bytes.includes(key), `${file} holds a key in plain text`);
  }
  const doc = JSON.parse(readFileSync(join(dirs.data, 'provider-keys-local.json'), 'utf8'));
  const settingsFile = JSON.parse(readFileSync(join(dirs.data, 'settings.json'), 'utf8'));
  for (const record of [doc, settingsFile]) {
    for (const value of keyValues(record).filter(Boolean)) assert.match(value, /^lq-sealed:v1:[A-Za-z0-9+/=]+$/);
  }
  assert.equal(doc.routewayApiKey, '');
  const masterKey = join(dirs.xdgConfig, 'lumaro-quarn', 'master-key');
  assert.equal(mode(masterKey), 0o600);
  assert.ok(!filesBelow(dirs.data).some((f) => f.includes('master-key')));

  app = await start(dirs);
  try {
    const back = await inPage(app, `
      const s = await storage.loadSettings();
      return { settings: s, doc: await storage.loadProviderKeys(s) };
    `);
    for (const record of [back.settings, back.doc]) {
      assert.equal(record.apiKey, keys.venice);
      assert.equal(record.openrouterApiKey, keys.openrouter);
      const team = record.savedProviderKeys.find((e) => e.id === 'team-routeway');
      assert.equal(team.key, keys.routeway);
      assert.deepEqual(team.archived, [{ id: 'old-1', key: keys.archived, savedAt: 1 }]);
      // The first key of each provider shows up in the library as its primary key.
      const primary = record.savedProviderKeys.find((e) => e.id === 'existing-apiKey');
      assert.deepEqual(primary, { id: 'existing-apiKey', provider: 'apiKey', name: 'Primary key', key: keys.venice });
    }
  } finally {
    await app.stop();
  }
});

test('without keyring or key file the keys show as locked and stay byte for byte', async () => {
  const dirs = freshHome();
  const keys = testKeys();
  const keysPath = join(dirs.data, 'provider-keys-local.json');
  const settingsPath = join(dirs.data, 'settings.json');
  let app = await start(dirs);
  try {
    await inPage(app, keyedSettings(keys));
  } finally {
    await app.stop();
  }
  const sealedDoc = readFileSync(keysPath, 'utf8');
  const sealedSettings = JSON.parse(readFileSync(settingsPath, 'utf8'));

  app = await start(dirs, { LUMARO_KEY_STORE: 'off' });
  try {
    const locked = await inPage(app, `
      const { isDeviceSealed } = probe.keyFields;
      const s = await storage.loadSettings();
      const values = [s.apiKey, s.openrouterApiKey, ...s.savedProviderKeys.flatMap((e) => [e.key, ...(e.archived ?? []).map((a) => a.key)])];
      // A save of other settings while locked.
      await storage.saveSettings({ ...s, temperature: 0.3 });
      // A new key cannot be protected: the save fails and writes nothing.
      const refused = await storage.saveSettings({ ...s, routewayApiKey: args.routeway }).then(() => 'saved', (e) => String(e?.message ?? e));
      return { locked: values.map(isDeviceSealed), count: values.length, refused };
    `, { routeway: `rw-new-${randomUUID()}` });
    assert.equal(locked.count, 6, 'two active keys, the team key, its archived key and two primary keys');
    assert.deepEqual(locked.locked, Array(6).fill(true));
    assert.match(locked.refused, /^provider keys cannot be protected/);
    assert.doesNotMatch(locked.refused, /rw-new-/);
  } finally {
    await app.stop();
  }
  assert.equal(readFileSync(keysPath, 'utf8'), sealedDoc);
  const afterSave = JSON.parse(readFileSync(settingsPath, 'utf8'));
  assert.equal(afterSave.temperature, 0.3);
  assert.deepEqual(keyValues(afterSave), keyValues(sealedSettings));

  // With the key file back, nothing was lost.
  app = await start(dirs);
  try {
    const s = await inPage(app, 'return storage.loadSettings();');
    assert.equal(s.apiKey, keys.venice);
    assert.equal(s.openrouterApiKey, keys.openrouter);
    assert.equal(s.savedProviderKeys.find((e) => e.id === 'team-routeway').key, keys.routeway);
  } finally {
    await app.stop();
  }
});

test('kill -9 during rapid commits leaves every document parseable and no settled chat missing or older', async () => {
  const dirs = freshHome();
  const chatsDir = join(dirs.data, 'chats');
  const settled = {}; // chat id → the newest revision whose save had settled before a kill
  let settledFolders = 0;
  const rounds = 6;
  for (let round = 0; round < rounds; round++) {
    const app = await start(dirs);
    try {
      const listed = await inPage(app, 'return (await storage.listConversations()).map((c) => [c.id, c.messages.length]);');
      const onDisk = new Map(listed);
      for (const [id, rev] of Object.entries(settled)) {
        assert.ok((onDisk.get(id) ?? -1) >= rev, `round ${round}: ${id} lists with revision ${onDisk.get(id)}, ${rev} had settled`);
      }
      // Writers in the page: new chats, rewrites of the listed ones (each a revision
      // longer) and the folder list, several saves in flight at once.
      await inPage(app, `
        window.__settled = {};
        window.__settledFolders = 0;
        const revs = new Map(args.listed);
        // Numbered already, so the program's own start-up load has nothing to write.
        const chatOf = (id, rev) => ({
          id, title: 'rev ' + rev, mode: 'single', seq: 1, createdAt: 1, updatedAt: rev,
          messages: Array.from({ length: rev }, (_, i) => ({ id: id + '-' + i, role: 'user', content: 'x'.repeat(400) + i })),
        });
        const save = (id) => {
          const rev = (revs.get(id) ?? 0) + 1;
          revs.set(id, rev);
          return storage.saveConversation(chatOf(id, rev)).then(() => {
            window.__settled[id] = Math.max(window.__settled[id] ?? 0, rev);
          });
        };
        const saveFolders = (n) => storage.saveFolders(Array.from({ length: n }, (_, i) => ({ id: 'f' + i, name: 'Folder ' + i, createdAt: i })))
          .then(() => { window.__settledFolders = Math.max(window.__settledFolders, n); });
        (async () => {
          for (let i = 0, folders = args.folders; ; i++) {
            const old = args.listed.length ? args.listed[i % args.listed.length][0] : undefined;
            await Promise.all([save('r' + args.round + '-' + i), old && save(old), old && save(old), saveFolders(++folders)]);
          }
        })().catch((e) => { window.__failed = String(e?.message ?? e); });
      `, { round, listed, folders: settledFolders });
      await new Promise((r) => setTimeout(r, 300 + Math.random() * 900));
      const now = await app.main.evaluate('({ chats: window.__settled, folders: window.__settledFolders, failed: window.__failed })');
      await app.stop();
      assert.equal(now.failed, undefined);
      for (const [id, rev] of Object.entries(now.chats)) settled[id] = Math.max(settled[id] ?? 0, rev);
      settledFolders = Math.max(settledFolders, now.folders);
      assert.ok(Object.keys(now.chats).length > 0, `round ${round} settled no save before the kill`);
    } finally {
      await app.stop();
    }

    for (const file of filesBelow(dirs.data).filter((f) => f.endsWith('.json'))) {
      assert.doesNotThrow(() => JSON.parse(readFileSync(join(dirs.data, file), 'utf8')), `round ${round}: ${file} does not parse`);
    }
    for (const [id, rev] of Object.entries(settled)) {
      const stored = JSON.parse(readFileSync(join(chatsDir, `${id}.json`), 'utf8'));
      assert.ok(stored.messages.length >= rev, `round ${round}: ${id} holds revision ${stored.messages.length}, ${rev} had settled`);
    }
    const folders = JSON.parse(readFileSync(join(chatsDir, 'folders.json'), 'utf8'));
    assert.ok(folders.length >= settledFolders, `round ${round}: ${folders.length} folders stored, ${settledFolders} had settled`);
    assert.ok(!filesBelow(dirs.data).some((f) => f.includes('.corrupt-')), `round ${round}: a document was moved aside`);
  }
});

// A document that does not parse: moved aside unchanged and reported, never read
// as empty and then overwritten; the next save writes a fresh one.
const CORRUPT_CASES = [
  {
    name: 'folders.json',
    where: (dirs) => join(dirs.data, 'chats'),
    bytes: '[{"id":"f-work","name":"Wo',
    load: 'return storage.loadFolders();',
    empty: [],
    save: "await storage.saveFolders([{ id: 'f-new', name: 'New' }]); return storage.loadFolders();",
    saved: [{ id: 'f-new', name: 'New' }],
  },
  {
    name: 'settings.json',
    where: (dirs) => dirs.data,
    bytes: '{\n  "temperature": 0.2,\n  "apiKey": "lq-sealed:v1:AAAA',
    load: 'const s = await storage.loadSettings(); return { temperature: s.temperature, apiKey: s.apiKey };',
    empty: { temperature: 0.85, apiKey: '' },
    save: 'await storage.saveSettings({ ...(await storage.loadSettings()), temperature: 0.5 }); return (await storage.loadSettings()).temperature;',
    saved: 0.5,
  },
  {
    // The settings record still carries the key (a plain value, as older files hold it).
    name: 'provider-keys-local.json',
    where: (dirs) => dirs.data,
    bytes: '{"apiKey":"lq-sealed:v1:AAAA","savedProviderKeys":[',
    others: { 'settings.json': JSON.stringify({ apiKey: 'vn-plain-older-key' }) },
    load: 'return (await storage.loadSettings()).apiKey;',
    empty: 'vn-plain-older-key',
    save: 'await storage.saveSettings(await storage.loadSettings()); return (await storage.loadProviderKeys({})).apiKey;',
    saved: 'vn-plain-older-key',
  },
];

for (const c of CORRUPT_CASES) {
  test(`a ${c.name} that does not parse is moved aside and reported, not replaced by an empty one`, async () => {
    const dirs = freshHome();
    const dir = c.where(dirs);
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    writeFileSync(join(dir, c.name), c.bytes);
    for (const [name, text] of Object.entries(c.others ?? {})) writeFileSync(join(dirs.data, name), text);
    const app = await start(dirs);
    try {
      assert.deepEqual(await inPage(app, c.load), c.empty);
      // The window's own start-up may read the document before the probe does;
      // either load reports it on the console, which the program prints.
      const reported = () => app.output().split('\n').filter((l) => l.startsWith(`js: ${c.name} does not parse`)).map((l) => l.slice(4));
      await waitFor(() => reported().length > 0, { timeout: 10000, what: `the report about ${c.name}` });
      const aside = readdirSync(dir).filter((f) => f.startsWith(`${c.name}.corrupt-`));
      assert.equal(aside.length, 1, `moved aside: ${aside}`);
      assert.match(aside[0], /\.corrupt-\d{13}$/);
      assert.equal(readFileSync(join(dir, aside[0]), 'utf8'), c.bytes);
      assert.ok(!existsSync(join(dir, c.name)), `${c.name} was written back at load`);
      assert.deepEqual(reported(), [`${c.name} does not parse; it was moved aside as ${aside[0]}.`]);

      assert.deepEqual(await inPage(app, c.save), c.saved);
      assert.equal(readFileSync(join(dir, aside[0]), 'utf8'), c.bytes);
      assert.doesNotThrow(() => JSON.parse(readFileSync(join(dir, c.name), 'utf8')));
    } finally {
      await app.stop();
    }
  });
}

test('a chats folder holding other JSON lists only the chats and leaves the rest as found', async () => {
  const dirs = freshHome();
  const sync = join(dirs.home, 'Sync', 'chats');
  mkdirSync(sync, { recursive: true });
  const chats = [chat('older', 1000), chat('newer', 3000, { messages: 4 })];
  const files = {
    'older.json': JSON.stringify(chats[0], null, 2),
    'newer.json': JSON.stringify(chats[1], null, 2),
    'knowledge.json': JSON.stringify({ entries: [{ id: 'k1', title: 'Glossary', messages: [] }] }, null, 2),
    'notes.json': JSON.stringify({ id: 'notes', title: 'My notes', items: ['buy milk'] }),
    'folders.json': '[]',
    'readme.txt': 'not ours',
  };
  for (const [name, text] of Object.entries(files)) writeFileSync(join(sync, name), text);
  const before = snapshot(sync);
  const app = await start(dirs);
  try {
    const out = await inPage(app, `
      storage.setChatsDir(args.sync);
      const list = await storage.listConversations();
      return { list, knowledge: await storage.loadKnowledge(), warnings: window.__warnings, problems: window.__problems };
    `, { sync: ` ${sync}/ ` });
    assert.deepEqual(out.list, [chats[1], chats[0]]);
    assert.deepEqual(out.knowledge, JSON.parse(files['knowledge.json']));
    const skips = out.warnings.filter((w) => w.startsWith('Skipping'));
    assert.deepEqual(skips.sort(), ['Skipping non-conversation JSON knowledge.json', 'Skipping non-conversation JSON notes.json']);
    assert.deepEqual(out.problems, []);
  } finally {
    await app.stop();
  }
  assert.deepEqual(snapshot(sync), before);
  assert.ok(!existsSync(join(dirs.data, 'chats', 'older.json')), 'the custom folder was used, not the default one');
});
