import { describe, expect, it } from 'vitest';
import type { Conversation } from '../storage/records';
import { DEFAULT_SETTINGS, type Settings } from '../storage/settings';
import { buildDiagnostics, diagnosticsText, exportFileName, exportTitlePart, type ExportInput } from './diagnostics-export';

const IMAGE = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const KEY = 'sk-or-v1-secret-value-1234';

describe('export file name', () => {
  it.each([
    ['My story: part 2', 'My_story_part_2'],
    ['', 'chat'],
    ['   ', 'chat'],
    ['?!', 'artifact'],
    ['Ünïcode name.v2', 'Ünïcode_name.v2'],
    ['x'.repeat(90), 'x'.repeat(80)],
  ])('%j gives %j', (title, part) => {
    expect(exportTitlePart(title)).toBe(part);
  });
  it('names the chat', () => {
    expect(exportFileName({ id: 'abc', title: 'My story: part 2' })).toBe('lumaro-quarn-cache-My_story_part_2-abc.json');
  });
});

describe('diagnostics', () => {
  const settings: Settings = {
    ...DEFAULT_SETTINGS,
    openrouterApiKey: KEY,
    apiKey: 'venice-key-5678',
    savedProviderKeys: [{ id: 'k', provider: 'openrouterApiKey', name: 'spare', key: 'sk-or-v1-spare-9999', archived: [{ id: 'a', key: 'sk-old-archived', savedAt: 0 }] }],
  };
  const chat: Conversation = {
    id: 'c1',
    title: 'T',
    mode: 'single',
    createdAt: 1,
    updatedAt: 2,
    messages: [
      { id: 'u', role: 'user', content: `look ${KEY}`, images: [IMAGE, IMAGE], displayImages: [IMAGE], attachmentsText: 'doc' },
      { id: 'a', role: 'assistant', content: 'ok', promptTokens: 10, costUsd: 0.1, ping: true, reasoning: 'hidden', raw: 'wire' },
    ],
    artifacts: [{ id: 'x', name: 'Sheet', content: 'text', revisions: [{ content: 'old', name: 'Sheet', at: 1 }] }],
  };
  const input: ExportInput = {
    chat,
    settings,
    hostPin: 'StreamLake',
    cache: { contextTokens: 10, cacheAnchor: 5, ttlMinutes: 15, leftMs: 1000 },
    coldLog: [
      { ts: 1, kind: 'confirmed', detail: 'mine', chatId: 'c1', chatTitle: 'T' },
      { ts: 2, kind: 'suspected', detail: 'other', chatId: 'c2', chatTitle: 'U' },
      { ts: 3, kind: 'suspected', detail: 'none', chatId: '', chatTitle: '' },
    ],
    traces: [{ id: 'g:1', messageSegments: [] }],
    lastRequest: { model: 'x/m', temperature: 0.5, messages: [{ role: 'user', content: 'look', images: [IMAGE] }] },
    now: Date.UTC(2026, 0, 2),
  };

  it('holds the named fields in order, messages reduced, no image and no key', () => {
    const doc = buildDiagnostics(input);
    expect(Object.keys(doc)).toEqual(['schemaVersion', 'exportedAt', 'note', 'limitations', 'chat', 'settings', 'cache', 'lastRequest']);
    expect(doc.exportedAt).toBe('2026-01-02T00:00:00.000Z');
    expect(doc.chat.messages).toEqual([
      { id: 'u', role: 'user', content: `look ${KEY}`, attachmentsText: 'doc', imageCount: 2 },
      { id: 'a', role: 'assistant', content: 'ok', promptTokens: 10, costUsd: 0.1, ping: true },
    ]);
    expect(doc.chat.artifacts).toEqual([{ id: 'x', name: 'Sheet', content: 'text' }]);
    expect(doc.settings.orProviderPin).toBe('StreamLake');
    expect(doc.cache.coldEvents.map((e) => e.detail)).toEqual(['mine', 'none']);
    expect(doc.lastRequest?.messages).toEqual([{ role: 'user', content: 'look', imageCount: 1 }]);

    const text = diagnosticsText(input);
    for (const secret of [KEY, 'venice-key-5678', 'sk-or-v1-spare-9999', 'sk-old-archived', 'data:image', 'hidden', 'wire']) expect(text).not.toContain(secret);
    expect(text).toContain('look <redacted>');
    expect(text.split('\n')[1]).toBe('  "schemaVersion": 1,');
  });

  it('a chat never sent: nulls for the cache figures and the last request', () => {
    const doc = buildDiagnostics({ ...input, hostPin: undefined, cache: { ttlMinutes: 15 }, lastRequest: undefined });
    expect([doc.cache.contextTokens, doc.cache.cacheAnchor, doc.cache.cacheLeftMs, doc.lastRequest, doc.settings.orProviderPin]).toEqual([null, null, null, null, null]);
  });
});
