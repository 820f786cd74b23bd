import { describe, expect, it } from 'vitest';
import type { Conversation } from './records';
import { defaultSettings, type Settings } from './settings';
import { createSettingsUpdater, type SettingsUpdaterDeps } from './settings-updates';

function setup(overrides: Partial<SettingsUpdaterDeps> = {}) {
  const log: string[] = [];
  let current = defaultSettings();
  const updater = createSettingsUpdater({
    current: () => current,
    setCurrent: (s) => (current = s),
    saveSettings: async (s) => void log.push(`save ${s.temperature}`),
    loadSettings: async () => current,
    providerKeysChanged: (providers, s) => log.push(`keys ${providers.join(',')} with ${s.apiKey}`),
    openChatsFolder: async (dir) => (log.push(`open ${dir}`), [] as Conversation[]),
    chatsReplaced: () => log.push('replaced'),
    showError: (t) => log.push(t),
    markSettingsPending: () => log.push('pending'),
    ...overrides,
  });
  return { updater, log, get current() { return current; }, set current(s: Settings) { current = s; } };
}

describe('updateSettings', () => {
  it('runs changes in order; a function sees the result of the change before it', async () => {
    const t = setup();
    const a = t.updater.updateSettings({ ...t.current, temperature: 0.1 });
    const b = t.updater.updateSettings((cur) => ({ ...cur, temperature: cur.temperature + 0.5 }));
    await Promise.all([a, b]);
    expect(t.current.temperature).toBe(0.6);
    expect(t.log).toEqual(['save 0.1', 'pending', 'save 0.6', 'pending']);
  });

  it('a change from the account waits its turn in the same queue but is not marked pending', async () => {
    const t = setup();
    const a = t.updater.updateSettings((cur) => ({ ...cur, temperature: 0.1 }));
    const b = t.updater.updateSettings((cur) => ({ ...cur, temperature: cur.temperature + 0.5 }), { fromAccount: true });
    const c = t.updater.updateSettings((cur) => ({ ...cur, temperature: 0.2 }));
    await Promise.all([a, c]);
    expect((await b).temperature).toBe(0.6);
    expect(t.log).toEqual(['save 0.1', 'pending', 'save 0.6', 'save 0.2', 'pending']);
  });

  it('a refused save stays current (its held write retries it) and is marked pending only by a save that lands', async () => {
    let fail = true;
    const t = setup({ saveSettings: async (s) => { t.log.push(`save ${s.temperature}`); if (fail) { fail = false; throw new Error('read-only'); } } });
    await expect(t.updater.updateSettings((cur) => ({ ...cur, temperature: 0.1 }))).rejects.toThrow('read-only');
    expect(t.current.temperature).toBe(0.1);
    await t.updater.updateSettings((cur) => ({ ...cur, temperature: cur.temperature + 0.1 }));
    expect(t.current.temperature).toBeCloseTo(0.2);
    expect(t.log).toEqual(['save 0.1', 'save 0.2', 'pending']);
  });

  it('stamps the fields a change touched, never a change from the account', async () => {
    const t = setup({ now: () => 500 });
    await t.updater.updateSettings((cur) => ({ ...cur, temperature: 0.1, displayName: 'Me' }));
    expect(t.current.fieldTimes).toEqual({ temperature: 500, displayName: 500 });
    await t.updater.updateSettings((cur) => ({ ...cur, temperature: 0.3 }), { fromAccount: true });
    expect(t.current.fieldTimes).toEqual({ temperature: 500, displayName: 500 });
  });

  it('keeps library keys added meanwhile and reacts to a new Venice key and chats folder', async () => {
    const t = setup();
    const stale = t.current;
    t.current = { ...t.current, savedProviderKeys: [{ id: 'k1', provider: 'apiKey', name: 'Added', key: 'v1' }] };
    await t.updater.updateSettings({ ...stale, apiKey: 'v2', chatsDir: '/home/u/sync' });
    expect(t.current.savedProviderKeys?.map((k) => k.id)).toEqual(['k1']);
    expect(t.log).toEqual(['save 0.85', 'keys venice with v2', 'open /home/u/sync', 'replaced', 'pending']);
  });

  it('names every provider whose key was added, replaced or removed, and none for a blank change', async () => {
    const t = setup();
    t.current = { ...t.current, apiKey: 'v1', openrouterApiKey: 'or1' };
    await t.updater.updateSettings((cur) => ({ ...cur, apiKey: 'v1 ', openrouterApiKey: '', routewayApiKey: 'rw1' }));
    await t.updater.updateSettings((cur) => ({ ...cur, temperature: 0.2 }));
    expect(t.log.filter((l) => l.startsWith('keys'))).toEqual(['keys openrouter,routeway with v1 ']);
  });

  it('says so when the new chats folder cannot be opened', async () => {
    const t = setup({ openChatsFolder: () => Promise.reject(new Error('forbidden path: /x')) });
    await t.updater.updateSettings((cur) => ({ ...cur, chatsDir: '/x' }));
    expect(t.log).toContain("Couldn't switch to that chats folder — check the path. (forbidden path: /x)");
    expect(t.current.chatsDir).toBe('/x');
  });
});
