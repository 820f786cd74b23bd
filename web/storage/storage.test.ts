import { describe, expect, it } from 'vitest';
import { DEVICE_SEAL_MARKER, isDeviceSealed } from '../models/key-fields';
import type { Conversation } from './records';
import { DEFAULT_SETTINGS, defaultSettings, type Settings } from './settings';
import { memoryFs } from './testing/memory-fs';
import { CHATS_DIR, DATA_DIR, fakeSealer, testStorage } from './testing/storage-env';

const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: 'New chat',
  mode: 'single',
  messages: [],
  createdAt: 1,
  updatedAt: 1,
  ...extra,
});
const json = (v: unknown) => JSON.stringify(v, null, 2);
const keysFile = `${DATA_DIR}/provider-keys-local.json`;

describe('data folder', () => {
  it('asks the shell once, trims the answer and refuses an empty one', async () => {
    const t = testStorage();
    let calls = 0;
    t.env.invoke = async () => (calls++, '  /srv/data//\\ ');
    expect(await t.storage.dataDir()).toBe('/srv/data');
    expect(await t.storage.dataDir()).toBe('/srv/data');
    expect(calls).toBe(1);
    const u = testStorage();
    u.env.invoke = async () => ' \\/ ';
    await expect(u.storage.dataDir()).rejects.toThrow('data_dir returned an empty path');
  });
});

describe('chats on the desktop', () => {
  it('lists only chats, skipping shared documents and non-conversation JSON with a warning', async () => {
    const fs = memoryFs({
      [`${CHATS_DIR}/abc.json`]: json(chat('abc', { updatedAt: 5 })),
      [`${CHATS_DIR}/def.json`]: json(chat('def', { updatedAt: 9 })),
      [`${CHATS_DIR}/knowledge.json`]: json({ entries: [] }),
      [`${CHATS_DIR}/folders.json`]: '[]',
      [`${CHATS_DIR}/notes.json`]: json({ title: 'not a chat' }),
      [`${CHATS_DIR}/scope-study.jsonl`]: '{}',
    });
    const t = testStorage({ fs });
    const list = await t.storage.listConversations();
    expect(list.map((c) => c.id)).toEqual(['def', 'abc']);
    expect(t.warnings.filter((w) => w.includes('knowledge.json'))).toEqual(['Skipping non-conversation JSON knowledge.json']);
    expect(t.warnings).toContain('Skipping non-conversation JSON notes.json');
  });

  it('moves a chat file that does not parse aside and reports it', async () => {
    const fs = memoryFs({ [`${CHATS_DIR}/abc.json`]: '{"id":"abc","messages":[' });
    const t = testStorage({ fs });
    expect(await t.storage.listConversations()).toEqual([]);
    expect(fs.files.has(`${CHATS_DIR}/abc.json`)).toBe(false);
    expect(fs.files.get(`${CHATS_DIR}/abc.json.corrupt-1700000000000`)).toBe('{"id":"abc","messages":[');
    expect(t.reports).toEqual(['abc.json does not parse; it was moved aside as abc.json.corrupt-1700000000000.']);
  });

  it('never overwrites a chat file it could not read, until it reads again', async () => {
    const stored = json(chat('abc', { title: 'only copy' }));
    const fs = memoryFs({ [`${CHATS_DIR}/abc.json`]: stored });
    const t = testStorage({ fs });
    fs.fail = (op, path) => (op === 'read' && path.endsWith('/abc.json') ? 'could not read: Permission denied' : undefined);
    expect(await t.storage.listConversations()).toEqual([]);
    expect(t.reports).toEqual(['abc.json could not be read (could not read: Permission denied); it will not be overwritten.']);
    await expect(t.storage.saveConversation(chat('abc', { title: 'pulled' }))).rejects.toThrow(/^abc\.json was not written/);
    expect(fs.files.get(`${CHATS_DIR}/abc.json`)).toBe(stored);
    fs.fail = () => undefined;
    expect((await t.storage.listConversations()).map((c) => c.title)).toEqual(['only copy']);
    await t.storage.saveConversation(chat('abc', { title: 'pulled' }));
    expect(JSON.parse(fs.files.get(`${CHATS_DIR}/abc.json`)!).title).toBe('pulled');
  });

  it('refuses ids that cannot name a chat file before touching a file', async () => {
    const t = testStorage();
    for (const id of ['../settings', 'folders', 'Knowledge', 'provider-keys-local', '', 'a/b', 'x'.repeat(200)]) {
      await expect(t.storage.saveConversation(chat(id))).rejects.toThrow(/^Invalid chat id/);
      await expect(t.storage.deleteConversation(id)).rejects.toThrow(/^Invalid chat id/);
    }
    expect(t.fs.written).toEqual([]);
  });

  it('writes 2-blank JSON named by the id, and an older write never lands last', async () => {
    const t = testStorage();
    let first = true;
    t.fs.writeDelay = () => (first ? ((first = false), 30) : 0);
    const saves = [t.storage.saveConversation(chat('abc', { title: 'old' })), t.storage.saveConversation(chat('abc', { title: 'new' }))];
    await Promise.all(saves);
    expect(t.fs.files.get(`${CHATS_DIR}/abc.json`)).toBe(json(chat('abc', { title: 'new' })));
  });

  it('runs a delete after the writes queued before it', async () => {
    const t = testStorage();
    t.fs.writeDelay = () => 20;
    const save = t.storage.saveConversation(chat('abc'));
    await t.storage.deleteConversation('abc');
    await save;
    expect(t.fs.files.has(`${CHATS_DIR}/abc.json`)).toBe(false);
  });

  it('seeds an empty custom chats folder from the default one, and leaves one with chats alone', async () => {
    const fs = memoryFs({
      [`${CHATS_DIR}/abc.json`]: json(chat('abc')),
      '/home/u/sync/keep.json': json(chat('keep')),
    });
    fs.dirs.add('/home/u/empty');
    const t = testStorage({ fs });
    t.storage.setChatsDir('  /home/u/sync ');
    await t.storage.seedSyncFolder();
    expect(fs.files.has('/home/u/sync/abc.json')).toBe(false);
    expect((await t.storage.openChatsFolder('/home/u/empty')).map((c) => c.id)).toEqual(['abc']);
    expect(fs.files.get('/home/u/empty/abc.json')).toBe(json(chat('abc')));
    expect(fs.files.has(`${CHATS_DIR}/abc.json`)).toBe(true);
  });
});

describe('shared documents', () => {
  it('moves a folders.json that does not parse aside instead of reading it as empty and overwriting it', async () => {
    const fs = memoryFs({ [`${CHATS_DIR}/folders.json`]: '[{"id":"f1",' });
    const t = testStorage({ fs });
    expect(await t.storage.loadFolders()).toEqual([]);
    expect(t.reports).toEqual(['folders.json does not parse; it was moved aside as folders.json.corrupt-1700000000000.']);
    await t.storage.saveFolders([{ id: 'f2', name: 'New' }]);
    expect(fs.files.get(`${CHATS_DIR}/folders.json.corrupt-1700000000000`)).toBe('[{"id":"f1",');
  });

  it('two loads that meet on a folders.json that does not parse report it once and block nothing', async () => {
    const fs = memoryFs({ [`${CHATS_DIR}/folders.json`]: '[{"id":"f1",' });
    const t = testStorage({ fs });
    expect(await Promise.all([t.storage.loadFolders(), t.storage.loadFolders()])).toEqual([[], []]);
    expect(t.reports).toEqual(['folders.json does not parse; it was moved aside as folders.json.corrupt-1700000000000.']);
    await t.storage.saveFolders([{ id: 'f2', name: 'New' }]);
    expect(fs.files.get(`${CHATS_DIR}/folders.json`)).toContain('f2');
  });

  it('treats a document of the wrong shape like one that does not parse', async () => {
    const fs = memoryFs({ [`${CHATS_DIR}/folders.json`]: '{"id":"f1"}' });
    const t = testStorage({ fs });
    expect(await t.storage.loadFolders()).toEqual([]);
    expect(fs.files.has(`${CHATS_DIR}/folders.json.corrupt-1700000000000`)).toBe(true);
  });

  it('never overwrites a document it could not read and could not move aside', async () => {
    const fs = memoryFs({ [`${CHATS_DIR}/folders.json`]: '[{"id":"f1","name":"Mine"}]' });
    const t = testStorage({ fs });
    fs.fail = (op) => (op === 'read' ? 'could not read: Permission denied' : undefined);
    expect(await t.storage.loadFolders()).toEqual([]);
    expect(t.reports[0]).toMatch(/^folders\.json could not be read .*it will not be overwritten\.$/);
    await expect(t.storage.saveFolders([])).rejects.toThrow(/^folders\.json was not written/);
    fs.fail = () => undefined;
    expect(await t.storage.loadFolders()).toEqual([{ id: 'f1', name: 'Mine' }]);
    await t.storage.saveFolders([]);
    expect(fs.files.get(`${CHATS_DIR}/folders.json`)).toBe('[]');
  });

  it('gives the documented empty value for missing documents and keeps the scope log as text', async () => {
    const t = testStorage();
    expect([await t.storage.loadFolders(), await t.storage.loadCharacters(), await t.storage.loadRoom(), await t.storage.loadKnowledge(), await t.storage.loadScopeLog()]).toEqual([[], [], null, null, '']);
    await t.storage.saveScopeLog('{"a":1}\n{"b":2}\n');
    expect(t.fs.files.get(`${CHATS_DIR}/scope-study.jsonl`)).toBe('{"a":1}\n{"b":2}\n');
    expect(await t.storage.loadScopeLog()).toBe('{"a":1}\n{"b":2}\n');
  });
});

const withKeys = (extra: Partial<Settings> = {}): Settings => ({
  ...defaultSettings(),
  webAutoVersion: 1,
  apiKey: 'venice-key-1',
  openrouterApiKey: 'sk-or-secret-2',
  savedProviderKeys: [
    { id: 'k1', provider: 'routewayApiKey', name: 'Old', key: 'rw-new-3', archived: [{ id: 'a1', key: 'rw-old-4', savedAt: 1 }] },
  ],
  ...extra,
});
const PLAIN_KEYS = ['venice-key-1', 'sk-or-secret-2', 'rw-new-3', 'rw-old-4'];
const dataFolderText = (fs: ReturnType<typeof memoryFs>) =>
  [...fs.files].filter(([p]) => p.startsWith(DATA_DIR)).map(([, text]) => text).join('\n');

describe('settings and provider keys on the desktop', () => {
  it('keeps every key sealed on disk and reads them back after a restart', async () => {
    const t = testStorage();
    await t.storage.saveSettings(withKeys());
    const text = dataFolderText(t.fs);
    for (const key of PLAIN_KEYS) expect(text).not.toContain(key);
    expect(t.fs.files.has(`${keysFile}.pending`)).toBe(false);
    const doc = t.fs.files.get(keysFile) as string;
    expect(doc).not.toContain('\n');
    expect(JSON.parse(doc).apiKey.startsWith(DEVICE_SEAL_MARKER)).toBe(true);
    expect(Object.keys(JSON.parse(t.fs.files.get(`${DATA_DIR}/settings.json`) as string)).slice(0, 4)).toEqual(Object.keys(DEFAULT_SETTINGS).slice(0, 4));

    const restarted = testStorage({ fs: t.fs, sealer: t.sealer });
    const loaded = await restarted.storage.loadSettings();
    expect([loaded.apiKey, loaded.openrouterApiKey]).toEqual(['venice-key-1', 'sk-or-secret-2']);
    expect(loaded.savedProviderKeys?.find((k) => k.id === 'k1')?.archived?.[0].key).toBe('rw-old-4');
  });

  it('shows keys it cannot open as locked and writes them back byte for byte', async () => {
    const t = testStorage();
    await t.storage.saveSettings(withKeys());
    const before = { keys: JSON.parse(t.fs.files.get(keysFile) as string), settings: JSON.parse(t.fs.files.get(`${DATA_DIR}/settings.json`) as string) };
    const locked = fakeSealer();
    locked.state.available = false;
    const run = testStorage({ fs: t.fs, sealer: locked });
    const loaded = await run.storage.loadSettings();
    expect(isDeviceSealed(loaded.apiKey)).toBe(true);
    expect(isDeviceSealed(loaded.savedProviderKeys?.[0].archived?.[0].key)).toBe(true);
    await run.storage.saveSettings({ ...loaded, temperature: 0.3 });
    const after = { keys: JSON.parse(t.fs.files.get(keysFile) as string), settings: JSON.parse(t.fs.files.get(`${DATA_DIR}/settings.json`) as string) };
    expect(after.keys).toEqual(before.keys);
    expect(after.settings.apiKey).toBe(before.settings.apiKey);
    expect(after.settings.temperature).toBe(0.3);
  });

  it('fails a save whose new key cannot be protected, writing nothing', async () => {
    const locked = fakeSealer();
    locked.state.available = false;
    const t = testStorage({ sealer: locked });
    await expect(t.storage.saveSettings(withKeys())).rejects.toThrow('provider keys cannot be protected');
    expect(t.fs.files.size).toBe(0);
  });

  it('reads plain keys of older files and seals them on the next save', async () => {
    const fs = memoryFs({ [`${DATA_DIR}/settings.json`]: json({ apiKey: 'plain-old-key', webAutoVersion: 1 }) });
    const t = testStorage({ fs });
    const loaded = await t.storage.loadSettings();
    expect(loaded.apiKey).toBe('plain-old-key');
    await t.storage.saveSettings(loaded);
    expect(dataFolderText(fs)).not.toContain('plain-old-key');
  });

  it('keeps the stored key when a record arrives without it', async () => {
    const t = testStorage();
    await t.storage.saveSettings(withKeys());
    await t.storage.saveSettings({ ...withKeys(), apiKey: '' });
    const loaded = await testStorage({ fs: t.fs, sealer: t.sealer }).storage.loadSettings();
    expect(loaded.apiKey).toBe('venice-key-1');
  });

  it('moves a keys document that does not parse aside and still loads the settings', async () => {
    const t = testStorage();
    await t.storage.saveSettings(withKeys({ temperature: 0.4 }));
    t.fs.files.set(keysFile, '{"apiKey":');
    const loaded = await testStorage({ fs: t.fs, sealer: t.sealer }).storage.loadSettings();
    expect(loaded.temperature).toBe(0.4);
    expect(loaded.apiKey).toBe('venice-key-1');
    expect(t.fs.files.get(`${keysFile}.corrupt-1700000000000`)).toBe('{"apiKey":');
  });

  it('falls back to the defaults with the marker when nothing is stored', async () => {
    const loaded = await testStorage().storage.loadSettings();
    expect(loaded).toEqual({ ...defaultSettings(), webAutoVersion: 1 });
  });

  it('books a usage charge once per request id on the key that served it', async () => {
    const t = testStorage();
    const s = withKeys({ savedProviderKeys: [{ id: 'k1', provider: 'apiKey', name: 'Main', key: 'venice-key-1' }] });
    await t.storage.saveSettings(s);
    await t.storage.recordProviderCharge(s, 'apiKey', 'req-1', 0.25);
    await t.storage.recordProviderCharge(s, 'apiKey', 'req-1', 0.5);
    for (const bad of [-1, NaN, Infinity]) await expect(t.storage.recordProviderCharge(s, 'apiKey', 'req-2', bad)).rejects.toThrow('Invalid usage cost');
    const keys = await t.storage.loadProviderKeys(s);
    expect(keys.savedProviderKeys?.[0].usageCharges).toEqual({ 'req-1': { usd: 0.25, at: 1_700_000_000_000 } });
    expect(t.events).toEqual([{ name: 'lumaro-key-usage', detail: { owner: undefined } }]);
    expect(dataFolderText(t.fs)).not.toContain('venice-key-1');
  });
});

describe('clearAllLocalData on the desktop', () => {
  it('removes only the program’s own documents', async () => {
    const fs = memoryFs({
      [`${DATA_DIR}/settings.json`]: '{}',
      [`${DATA_DIR}/provider-keys-u1.json`]: '{}',
      [`${DATA_DIR}/provider-keys-u1.json.pending`]: '{}',
      [`${DATA_DIR}/provider-keys-u1.json.corrupt-5`]: '{"apiKey":',
      [`${DATA_DIR}/settings.json.corrupt-6`]: '{"apiKey":',
      [`${DATA_DIR}/live.json`]: '{}',
      [`${DATA_DIR}/dev-key.json`]: '{}',
      [`${DATA_DIR}/sidekick-log.txt`]: 'log',
      '/home/u/sync/abc.json': json(chat('abc')),
      '/home/u/sync/abc.json.corrupt-7': '{"id":"abc","messages":[',
      '/home/u/sync/knowledge.json.corrupt-8': '{"entries":',
      '/home/u/sync/folders.json': '[]',
      '/home/u/sync/knowledge.json': '{}',
      '/home/u/sync/renamed.json': json(chat('other-id')),
      '/home/u/sync/package.json': '{"name":"mine"}',
      '/home/u/sync/photo.png': 'png',
    });
    const t = testStorage({ fs });
    t.storage.setChatsDir('/home/u/sync');
    await t.storage.saveWireTrace('g1', { request: 'traced' });
    await t.storage.saveCacheTraces({ c1: {} });
    await t.storage.clearAllLocalData();
    expect([await t.storage.loadWireTrace('g1'), await t.storage.loadCacheTraces()]).toEqual([undefined, {}]);
    expect([...fs.files.keys()].sort()).toEqual([
      `${DATA_DIR}/dev-key.json`,
      `${DATA_DIR}/sidekick-log.txt`,
      '/home/u/sync/package.json',
      '/home/u/sync/photo.png',
      '/home/u/sync/renamed.json',
    ]);
  });
});

describe('documents held only on this device', () => {
  it.each([true, false])('are named when they hold something, and stay through a clearing that keeps them (desktop %s)', async (native) => {
    const t = testStorage({ native });
    expect(await t.storage.deviceOnlyDocuments()).toEqual([]);
    await t.storage.saveRoom({ agents: ['a1'] });
    await t.storage.saveCharacters([]);
    expect(await t.storage.deviceOnlyDocuments()).toEqual(['Agent Room']);
    await t.storage.saveCharacters([{ name: 'Mira' }]);
    await t.storage.saveFolders([{ id: 'f1', name: 'Mine' }]);
    await t.storage.clearAllLocalData({ keepDeviceOnly: true });
    expect([await t.storage.loadRoom(), await t.storage.loadCharacters(), await t.storage.loadFolders()]).toEqual([
      { agents: ['a1'] },
      [{ name: 'Mira' }],
      [],
    ]);
    await t.storage.clearAllLocalData();
    expect(await t.storage.deviceOnlyDocuments()).toEqual([]);
  });
});

describe('saved images', () => {
  const png = btoa(String.fromCharCode(137, 80, 78, 71, 1, 2));
  it.each([
    ['shot.webp', png, `${CHATS_DIR}/denoise-output/shot.png`],
    ['shot.JPEG', png, `${CHATS_DIR}/denoise-output/shot.png`],
    ['raw.webp', btoa('hello'), `${CHATS_DIR}/denoise-output/raw.webp`],
  ])('%s is saved under the right ending', async (name, data, path) => {
    const t = testStorage();
    expect(await t.storage.saveImageFile(name, data)).toBe(path);
    expect(t.fs.files.has(path)).toBe(true);
  });

  it('refuses a name that is not one plain file name', async () => {
    await expect(testStorage().storage.saveImageFile('../../.bashrc', btoa('x'))).rejects.toThrow(/^Invalid image file name/);
  });

  it('offers a download in the browser', async () => {
    const t = testStorage({ native: false });
    expect(await t.storage.saveImageFile('pic.webp', btoa(String.fromCharCode(255, 216, 1)))).toBe('pic.jpg');
    expect(t.downloads).toEqual(['pic.jpg']);
  });
});

describe('the browser database', () => {
  it('keeps chats, folders and settings across a reload', async () => {
    const t = testStorage({ native: false });
    await t.storage.saveConversation(chat('abc', { updatedAt: 2 }));
    await t.storage.saveConversation(chat('def', { updatedAt: 3 }));
    await t.storage.deleteConversation('abc');
    await t.storage.saveFolders([{ id: 'f1', name: 'Mine' }]);
    await t.storage.saveSettings(withKeys({ temperature: 0.2 }));
    const reloaded = testStorage({ native: false, idb: t.idb });
    expect((await reloaded.storage.listConversations()).map((c) => c.id)).toEqual(['def']);
    expect(await reloaded.storage.loadFolders()).toEqual([{ id: 'f1', name: 'Mine' }]);
    const s = await reloaded.storage.loadSettings();
    expect([s.temperature, s.apiKey]).toEqual([0.2, 'venice-key-1']);
  });

  it('moves older browser-store data once, without overwriting what the database holds', async () => {
    const t = testStorage({ native: false });
    await t.storage.saveConversation(chat('abc', { title: 'in the database' }));
    localStorage.clear();
    localStorage.setItem('pellin3.chat.abc', JSON.stringify(chat('abc', { title: 'old copy' })));
    localStorage.setItem('pellin3.chat.xyz', JSON.stringify(chat('xyz')));
    localStorage.setItem('pellin3.chat.bad', '{');
    localStorage.setItem('pellin3.folders', JSON.stringify([{ id: 'f1', name: 'Old' }]));
    localStorage.setItem('pellin3.settings', '{"apiKey":');
    localStorage.setItem('other', 'kept');
    const moved = testStorage({ native: false, idb: t.idb, legacyStore: localStorage });
    const list = await moved.storage.listConversations();
    expect(list.map((c) => [c.id, c.title]).sort()).toEqual([['abc', 'in the database'], ['xyz', 'New chat']]);
    expect(await moved.storage.loadFolders()).toEqual([{ id: 'f1', name: 'Old' }]);
    // What does not parse is kept aside, never deleted, and not moved again.
    const aside = ['pellin3.chat.bad.corrupt-1700000000000', 'pellin3.settings.corrupt-1700000000000'];
    expect(Object.keys(localStorage).sort()).toEqual(['other', ...aside]);
    expect([localStorage.getItem(aside[0]), localStorage.getItem(aside[1])]).toEqual(['{', '{"apiKey":']);
    expect(moved.reports).toEqual(aside.map((key) => `Older browser data does not parse; it was kept as ${key}.`));
    await testStorage({ native: false, idb: t.idb, legacyStore: localStorage }).storage.listConversations();
    expect(Object.keys(localStorage).sort()).toEqual(['other', ...aside]);
    // Clearing the device removes them.
    await moved.storage.clearAllLocalData();
    expect(Object.keys(localStorage)).toEqual(['other']);
  });

  it('keeps the old keys when the copy does not commit, and tries again', async () => {
    localStorage.clear();
    localStorage.setItem('pellin3.chat.xyz', JSON.stringify(chat('xyz')));
    const t = testStorage({ native: false, legacyStore: localStorage });
    const write = t.env.db.write;
    t.env.db.write = () => Promise.reject(new Error('quota'));
    expect(await t.storage.listConversations()).toEqual([]);
    expect(t.warnings).toContain('localStorage → IndexedDB migration failed, will retry');
    expect(localStorage.getItem('pellin3.chat.xyz')).not.toBeNull();
    t.env.db.write = write;
    expect((await t.storage.listConversations()).map((c) => c.id)).toEqual(['xyz']);
    expect(localStorage.getItem('pellin3.chat.xyz')).toBeNull();
  });

  it('clears to an empty folder list and the default settings', async () => {
    const t = testStorage({ native: false });
    await t.storage.saveConversation(chat('abc'));
    await t.storage.saveSettings(withKeys());
    await t.storage.clearAllLocalData();
    expect(await t.storage.listConversations()).toEqual([]);
    expect(await t.env.db.getKv('settings')).toEqual(DEFAULT_SETTINGS);
    expect(await t.env.db.getKv('provider-keys-local')).toBeUndefined();
  });

  it('keeps the newest 30 request traces and drops the records it evicts', async () => {
    const t = testStorage();
    for (let i = 0; i < 31; i++) void t.storage.saveWireTrace(`g${i}`, { n: i });
    await t.storage.saveWireTrace('g5', { n: 'again' });
    expect(await t.storage.loadWireTrace('g0')).toBeUndefined();
    expect(await t.storage.loadWireTrace('g5')).toEqual({ n: 'again' });
    const index = (await t.env.db.getKv('wire-index')) as string[];
    expect([index.length, index[0], index[29]]).toEqual([30, 'g1', 'g5']);
  });

  it('moves the older prompt-cache traces key into the database once', async () => {
    localStorage.clear();
    localStorage.setItem('lq-cache-request-traces', JSON.stringify({ c1: [1] }));
    const t = testStorage({ legacyStore: localStorage });
    expect(await t.storage.loadCacheTraces()).toEqual({ c1: [1] });
    expect(localStorage.getItem('lq-cache-request-traces')).toBeNull();
    expect(await t.storage.loadCacheTraces()).toEqual({ c1: [1] });
  });
});
