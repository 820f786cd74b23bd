// The storage layer in a plain browser: the same records kept in the browser
// database `pellin3` across a reload, in Debian's Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveDist } from '../harness/static-server.mjs';
import { launchBrowser } from '../harness/browser.mjs';
import { injectProbeInBrowser } from '../harness/probe.mjs';

let browser, site;
before(async () => {
  browser = await launchBrowser();
  site = await serveDist();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

const chat = (id, at, extra = {}) => ({
  id,
  title: `Chat ${id}`,
  mode: 'single',
  messages: [
    { id: `${id}-1`, role: 'user', content: 'How do tides work?' },
    { id: `${id}-2`, role: 'assistant', content: 'The moon pulls the oceans.', model: 'venice-uncensored' },
  ],
  createdAt: at,
  updatedAt: at,
  ...extra,
});

/** What the database itself holds, read without the storage layer. */
const rawDatabase = () =>
  new Promise((resolve, reject) => {
    const req = indexedDB.open('pellin3');
    req.onerror = () => reject(req.error);
    req.onsuccess = () => {
      const db = req.result;
      const tx = db.transaction(['chats', 'kv'], 'readonly');
      const chats = tx.objectStore('chats').getAll();
      const kvKeys = tx.objectStore('kv').getAllKeys();
      const keys = tx.objectStore('kv').get('provider-keys-local');
      tx.oncomplete = () => {
        resolve({ version: db.version, stores: [...db.objectStoreNames], chats: chats.result, kvKeys: kvKeys.result, keys: keys.result });
        db.close();
      };
    };
  });

test('chats, folders, settings and provider keys persist in pellin3 across a reload', async () => {
  const context = await browser.newContext({ bypassCSP: true });
  const page = await context.newPage();
  try {
    // The public demo keeps out of pellin3, so only the probe's storage layer writes there
    // (the main window's start-up load would number and archive these chats).
    await page.goto(`${site.url}/demo`);
    await injectProbeInBrowser(page);
    // Numbered and recent, so the program's own start-up load has nothing to repair or archive.
    const now = Date.now();
    const input = {
      chats: [chat('c-one', now - 1000, { seq: 1 }), chat('c-two', now, { quick: true, quickSeq: 1 })],
      folders: [{ id: 'f-work', name: 'Work', createdAt: 0 }],
      apiKey: 'vn-browser-key',
    };
    const saved = await page.evaluate(async ({ chats, folders, apiKey }) => {
      const { storage } = window.__lqProbe;
      for (const c of chats) await storage.saveConversation(c);
      await storage.saveConversation({ ...chats[0], title: 'Renamed' });
      await storage.saveFolders(folders);
      await storage.saveSettings({ ...(await storage.loadSettings()), apiKey, temperature: 0.4 });
      return storage.loadSettings();
    }, input);

    await page.reload();
    await injectProbeInBrowser(page);
    const back = await page.evaluate(async () => {
      const { storage } = window.__lqProbe;
      const settings = await storage.loadSettings();
      return {
        chats: await storage.listConversations(),
        folders: await storage.loadFolders(),
        settings,
        keys: await storage.loadProviderKeys(settings),
        dataDir: await storage.dataDir().then(() => 'answered', (e) => e.message),
      };
    });
    assert.deepEqual(back.chats, [input.chats[1], { ...input.chats[0], title: 'Renamed' }]);
    assert.deepEqual(back.folders, input.folders);
    assert.deepEqual(back.settings, saved);
    assert.equal(back.settings.apiKey, 'vn-browser-key');
    assert.equal(back.settings.temperature, 0.4);
    assert.equal(back.keys.apiKey, 'vn-browser-key');
    assert.equal(back.dataDir, 'data_dir needs the desktop app');

    const raw = await page.evaluate(rawDatabase);
    assert.equal(raw.version, 1);
    assert.deepEqual(raw.stores.sort(), ['chats', 'kv']);
    assert.deepEqual(raw.chats.map((c) => c.id).sort(), ['c-one', 'c-two']);
    assert.deepEqual(raw.kvKeys.sort(), ['folders', 'provider-keys-local', 'settings']);
    // In the browser the database entry holds the keys as they are.
    assert.equal(raw.keys.apiKey, 'vn-browser-key');
    // Nothing of it went to the browser store.
    assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('pellin3'))), []);
  } finally {
    await context.close();
  }
});
