import { describe, expect, it } from 'vitest';
import { appendEvent, buildLiveSnapshot, type AppEvent, type LiveSnapshotInput } from './live-snapshot';

const settings = { model: 'z-ai/glm-5.2', webSearch: 'auto', codexMode: 'propose', primaryArtifacts: true, secondaryArtifacts: false, apiKey: 'sk-secret' };

function input(extra: Partial<LiveSnapshotInput> = {}): LiveSnapshotInput {
  return {
    now: Date.UTC(2026, 0, 2, 3, 4, 5),
    build: 'build 918',
    settings,
    generations: new Map([
      ['c1', [{ id: 'g1', head: 1, text: '<think>plan</think>Hello', status: 'streaming', startedAt: Date.UTC(2026, 0, 2, 3, 4, 0) }, { id: 'g2', status: 'queued' }]],
      ['gone', [{ id: 'g3', head: null, text: '<think>still thinking', status: 'streaming' }]],
    ]),
    chat: (id) => (id === 'c1' ? { title: 'My chat', model: 'qwen-3-6-plus' } : undefined),
    committed: (id) => id === 'g1',
    journal: (id) => (id === 'g1' ? 'x'.repeat(250_000) + 'END' : undefined),
    events: [],
    ...extra,
  };
}

describe('live snapshot', () => {
  it('has its fixed key order and no key or other setting', () => {
    const snap = buildLiveSnapshot(input());
    expect(Object.keys(snap)).toEqual(['ts', 'iso', 'build', 'model', 'settings', 'activeCount', 'active', 'recentEvents']);
    expect(snap.iso).toBe('2026-01-02T03:04:05.000Z');
    expect(snap.settings).toEqual({ webSearch: 'auto', codexMode: 'propose', primaryArtifacts: true, secondaryArtifacts: false });
    expect(Object.keys(snap.active[0])).toEqual(['convId', 'genId', 'convTitle', 'head', 'model', 'status', 'committed', 'estTokens', 'elapsedMs', 'journalChars', 'journalText']);
    expect(JSON.stringify(snap)).not.toContain('sk-secret');
  });

  it('describes each reply in queue order, chats in map order', () => {
    const [a, b, c] = buildLiveSnapshot(input()).active;
    expect(a).toMatchObject({ convId: 'c1', head: 1, model: 'qwen-3-6-plus', committed: true, estTokens: 2, elapsedMs: 5000, journalChars: 250_003 });
    expect(a.journalText?.length).toBe(200_000);
    expect(a.journalText?.endsWith('END')).toBe(true);
    expect(b).toMatchObject({ genId: 'g2', head: null, elapsedMs: null, journalChars: 0, estTokens: 0 });
    expect('journalText' in b).toBe(false);
    expect('convTitle' in c).toBe(false);
    expect(c).toMatchObject({ model: 'z-ai/glm-5.2', estTokens: Math.ceil('<think>still thinking'.length / 4) });
  });

  it('keeps 41 events and lists the newest 20, oldest first', () => {
    let events: AppEvent[] = [];
    for (let i = 0; i < 50; i++) events = appendEvent(events, { ts: i, type: 'command', detail: `${i}` });
    expect(events.length).toBe(41);
    const listed = buildLiveSnapshot(input({ events })).recentEvents;
    expect(listed.map((e) => e.ts)).toEqual(Array.from({ length: 20 }, (_, i) => 30 + i));
  });
});
