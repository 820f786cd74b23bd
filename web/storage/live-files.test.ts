import { describe, expect, it, vi } from 'vitest';
import type { LiveSnapshot } from './live-snapshot';
import { memoryFs } from './testing/memory-fs';
import { DATA_DIR, testStorage } from './testing/storage-env';

const snap = (ts: number) => ({ ts }) as unknown as LiveSnapshot;
const LIVE = `${DATA_DIR}/live.json`;

describe('live.json and command.json', () => {
  const liveWrites = (t: ReturnType<typeof testStorage>) => t.fs.written.filter((p) => p === LIVE).length;

  it('coalesces snapshots: at most one write in flight, the newest one last', async () => {
    const t = testStorage();
    let started = 0;
    t.fs.writeDelay = () => (started++, 10);
    t.storage.writeLive(snap(1));
    await vi.waitFor(() => expect(started).toBe(1));
    for (let i = 2; i <= 5; i++) t.storage.writeLive(snap(i));
    await vi.waitFor(() => expect(liveWrites(t)).toBe(2));
    expect(started).toBe(2);
    expect(JSON.parse(t.fs.files.get(LIVE) as string)).toEqual({ ts: 5 });
  });

  it('swallows a failed write and writes the next snapshot handed over', async () => {
    const t = testStorage();
    let failed = 0;
    t.fs.fail = (op) => (op === 'write' ? (failed++, 'disk full') : undefined);
    t.storage.writeLive(snap(1));
    await vi.waitFor(() => expect(failed).toBe(1));
    t.fs.fail = () => undefined;
    t.storage.writeLive(snap(2));
    await vi.waitFor(() => expect(liveWrites(t)).toBe(1));
    expect(JSON.parse(t.fs.files.get(LIVE) as string)).toEqual({ ts: 2 });
  });

  it('clearing the device waits for the snapshot in flight and writes none after, so no chat comes back', async () => {
    const t = testStorage();
    let started = 0;
    t.fs.writeDelay = () => (started++, 10);
    t.storage.writeLive(snap(1));
    await vi.waitFor(() => expect(started).toBe(1));
    t.storage.writeLive(snap(2));
    await t.storage.clearAllLocalData();
    t.storage.writeLive(snap(3));
    await t.storage.stopLive(); // waits for any write that started after all
    expect(t.fs.files.has(LIVE)).toBe(false);
    expect(started).toBe(1);
  });

  it('tells why there is no snapshot to read', async () => {
    expect(await testStorage({ native: false }).storage.readLive()).toEqual({ ok: false, reason: 'browser' });
    expect(await testStorage().storage.readLive()).toEqual({ ok: false, reason: 'absent' });
    const bad = await testStorage({ fs: memoryFs({ [LIVE]: '{"ts":' }) }).storage.readLive();
    expect(bad.ok === false && bad.reason).toBe('unreadable');
    expect(await testStorage({ fs: memoryFs({ [LIVE]: '{"ts":1}' }) }).storage.readLive()).toEqual({ ok: true, snapshot: { ts: 1 } });
  });

  it('reads a half-written or non-object inbox as no command', async () => {
    const read = (text: string) => testStorage({ fs: memoryFs({ [`${DATA_DIR}/command.json`]: text }) }).storage.readCommand();
    expect(await read('{"id":8,"action":"se')).toBeNull();
    expect(await read('[1]')).toBeNull();
    expect(await read('{"id":8,"action":"send","text":"hi"}')).toEqual({ id: 8, action: 'send', text: 'hi' });
    expect(await testStorage({ native: false }).storage.readCommand()).toBeNull();
  });

  it('tells a missing inbox from one still being written', async () => {
    const read = (text: string) => testStorage({ fs: memoryFs({ [`${DATA_DIR}/command.json`]: text }) }).storage.readInbox();
    expect(await testStorage().storage.readInbox()).toEqual({ state: 'absent' });
    expect(await read('{"id":8,"act')).toEqual({ state: 'unreadable' });
    expect(await read('[1]')).toEqual({ state: 'parsed', command: null });
    expect(await read('{"id":8}')).toEqual({ state: 'parsed', command: { id: 8 } });
  });
});
