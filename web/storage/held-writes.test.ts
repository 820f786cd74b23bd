import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Conversation } from './records';
import { defaultSettings, type Settings } from './settings';
import { CHATS_DIR, DATA_DIR, testStorage } from './testing/storage-env';

const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: 'Trip plans',
  mode: 'single',
  messages: [{ id: 'm1', role: 'user', content: 'hello' }],
  createdAt: 1,
  updatedAt: 1,
  ...extra,
});
const withKey = (): Settings => ({ ...defaultSettings(), apiKey: 'venice-key-1' });
const withSavedKey = (): Settings => ({ ...withKey(), savedProviderKeys: [{ id: 'k1', provider: 'apiKey', name: 'Main', key: 'venice-key-1' }] } as Settings);
const charges = async (s: Layer) => (await s.loadProviderKeys(withSavedKey())).savedProviderKeys?.[0].usageCharges;
type Layer = ReturnType<typeof testStorage>['storage'];

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
afterEach(() => vi.useRealTimers());

const cases: { what: string; file: string; key: string; label: string; setup?: (s: Layer) => Promise<unknown>; save: (s: Layer) => Promise<unknown>; read: (s: Layer) => Promise<unknown>; expected: unknown }[] = [
  {
    what: 'a chat with its artifacts',
    file: `${CHATS_DIR}/c1.json`,
    key: 'chat:c1',
    label: 'The chat “Trip plans”',
    save: (s) => s.saveConversation(chat('c1', { artifacts: [{ id: 'a1', name: 'plan.md', content: '# Plan' }] } as Partial<Conversation>)),
    read: async (s) => (await s.listConversations()).map((c) => [c.id, (c as { artifacts?: unknown[] }).artifacts?.length]),
    expected: [['c1', 1]],
  },
  {
    what: 'a quick chat',
    file: `${CHATS_DIR}/q1.json`,
    key: 'chat:q1',
    label: 'The chat “Trip plans”',
    save: (s) => s.saveConversation(chat('q1', { quick: true, quickSeq: 1 })),
    read: async (s) => (await s.listConversations()).map((c) => [c.id, c.quick]),
    expected: [['q1', true]],
  },
  {
    what: 'the settings',
    file: `${DATA_DIR}/settings.json`,
    key: 'settings',
    label: 'Settings and provider keys',
    save: (s) => s.saveSettings({ ...defaultSettings(), temperature: 0.3 }),
    read: async (s) => (await s.loadSettings()).temperature,
    expected: 0.3,
  },
  {
    what: 'the provider keys',
    file: `${DATA_DIR}/provider-keys-local.json.pending`,
    key: 'settings',
    label: 'Settings and provider keys',
    save: (s) => s.saveSettings(withKey()),
    read: async (s) => (await s.loadSettings()).apiKey,
    expected: 'venice-key-1',
  },
  {
    what: 'a usage cost booked on a saved key',
    file: `${DATA_DIR}/provider-keys-local.json.pending`,
    key: 'charges:local',
    label: 'The usage costs of the saved provider keys',
    setup: (s) => s.saveSettings(withSavedKey()),
    save: (s) => s.recordProviderCharge(withSavedKey(), 'apiKey', 'req-1', 0.25),
    read: charges,
    expected: { 'req-1': { usd: 0.25, at: 1_700_000_000_000 } },
  },
  {
    what: 'the knowledge library',
    file: `${CHATS_DIR}/knowledge.json`,
    key: 'doc:knowledge.json',
    label: 'The knowledge library',
    save: (s) => s.saveKnowledge({ entries: [{ id: 'k1' }] }),
    read: (s) => s.loadKnowledge(),
    expected: { entries: [{ id: 'k1' }] },
  },
  {
    what: 'the characters',
    file: `${CHATS_DIR}/characters.json`,
    key: 'doc:characters.json',
    label: 'The Image Crafter characters',
    save: (s) => s.saveCharacters([{ name: 'Mira' }]),
    read: (s) => s.loadCharacters(),
    expected: [{ name: 'Mira' }],
  },
  {
    what: 'an image',
    file: `${CHATS_DIR}/denoise-output/shot.png`,
    key: 'image:shot.png',
    label: 'The image shot.png',
    save: (s) => s.saveImageFile('shot.png', btoa(String.fromCharCode(137, 80, 1))),
    read: async () => undefined,
    expected: undefined,
  },
];

describe.each(['No space left on device', 'Read-only file system'])('a write that fails with “%s”', (failure) => {
  it.each(cases)('$what is reported, kept, retried and saved once the disk takes it', async ({ file, key, label, setup, save, read, expected }) => {
    const t = testStorage();
    await t.storage.dataDir();
    await setup?.(t.storage);
    const saved: string[] = [];
    t.storage.onHeldWriteSaved((k) => saved.push(k));
    let full = true;
    t.fs.fail = (op, path) => (full && op === 'write' && path === file ? `could not write ${path}: ${failure}` : undefined);
    await expect(save(t.storage)).rejects.toThrow(failure);
    expect(t.reports).toEqual([`${label} could not be saved on this device (could not write ${file}: ${failure}). It is kept in this window and saving is retried.`]);
    expect(t.storage.unsavedDocuments()).toEqual([label]);
    // Still failing: retried again later, and not reported a second time.
    await vi.advanceTimersByTimeAsync(2_000);
    expect(t.reports).toHaveLength(1);
    full = false;
    await vi.advanceTimersByTimeAsync(4_000);
    expect(t.reports[1]).toBe(`${label} is saved on this device again.`);
    expect([saved, t.storage.unsavedDocuments()]).toEqual([[key], []]);
    // What a restart reads.
    expect(await read(testStorage({ fs: t.fs, sealer: t.sealer }).storage)).toEqual(expected);
    if (key.startsWith('image:')) expect(t.fs.files.has(file)).toBe(true);
  });
});

describe('a held write', () => {
  const failing = (t: ReturnType<typeof testStorage>, state: { full: boolean }) => {
    t.fs.fail = (op, path) => (state.full && op === 'write' && path.startsWith(CHATS_DIR) ? 'No space left on device' : undefined);
  };

  it('never lands after a newer write of the same chat', async () => {
    const t = testStorage();
    const state = { full: true };
    failing(t, state);
    await expect(t.storage.saveConversation(chat('c1', { title: 'old' }))).rejects.toThrow();
    state.full = false;
    await t.storage.saveConversation(chat('c1', { title: 'new' }));
    await vi.advanceTimersByTimeAsync(60_000);
    expect((await t.storage.listConversations())[0].title).toBe('new');
    expect(t.storage.unsavedDocuments()).toEqual([]);
  });

  it('reported after another names both, so the later report hides neither', async () => {
    const t = testStorage();
    await t.storage.saveSettings(withSavedKey());
    t.fs.fail = (op) => (op === 'write' ? 'Read-only file system' : undefined);
    await expect(t.storage.saveConversation(chat('c1'))).rejects.toThrow();
    await expect(t.storage.recordProviderCharge(withSavedKey(), 'apiKey', 'req-1', 0.25)).rejects.toThrow();
    expect(t.reports).toHaveLength(2);
    expect(t.reports[1]).toMatch(/^The chat “Trip plans” and the usage costs of the saved provider keys could not be saved on this device \(.*Read-only file system\)\. They are kept in this window/);
    // One lands: the other is still named.
    t.fs.fail = (op, path) => (op === 'write' && path.startsWith(CHATS_DIR) ? 'Read-only file system' : undefined);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(t.reports.at(-1)).toMatch(/^The usage costs of the saved provider keys is saved on this device again\. The chat “Trip plans” could not be saved on this device \(.*Read-only file system\)\. It is kept/);
  });

  it('of a usage cost carries the earlier unsaved costs with it', async () => {
    const t = testStorage();
    await t.storage.saveSettings(withSavedKey());
    const state = { full: true };
    t.fs.fail = (op, path) => (state.full && op === 'write' && path.startsWith(`${DATA_DIR}/provider-keys`) ? 'No space left on device' : undefined);
    await expect(t.storage.recordProviderCharge(withSavedKey(), 'apiKey', 'req-1', 0.25)).rejects.toThrow();
    await expect(t.storage.recordProviderCharge(withSavedKey(), 'apiKey', 'req-2', 0.5)).rejects.toThrow();
    expect(t.reports).toHaveLength(1);
    state.full = false;
    await vi.advanceTimersByTimeAsync(4_000);
    expect(Object.keys((await charges(t.storage)) ?? {})).toEqual(['req-1', 'req-2']);
    expect(t.storage.unsavedDocuments()).toEqual([]);
  });

  it.each([
    ['deleting the chat', (s: Layer) => s.deleteConversation('c1')],
    ['clearing the device', (s: Layer) => s.clearAllLocalData()],
  ])('is dropped by %s', async (_what, drop) => {
    const t = testStorage();
    const state = { full: true };
    failing(t, state);
    await expect(t.storage.saveConversation(chat('c1'))).rejects.toThrow();
    state.full = false;
    await drop(t.storage);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(await t.storage.listConversations()).toEqual([]);
    expect(t.storage.unsavedDocuments()).toEqual([]);
  });
});
