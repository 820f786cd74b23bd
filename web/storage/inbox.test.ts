import { describe, expect, it } from 'vitest';
import { createInboxGate, inboxSetRefusal, isNewCommandId } from './inbox';

describe('inbox ids', () => {
  it.each<[unknown, unknown, boolean]>([
    [8, 7, true],
    [8, 8, false],
    ['5', 5, true],
    [0, 7, false],
    ['', 7, false],
    [undefined, 7, false],
    [{ n: 1 }, { n: 1 }, false],
    [{ n: 2 }, { n: 1 }, true],
  ])('id %j after %j is new: %s', (id, last, want) => {
    expect(isNewCommandId(id, last)).toBe(want);
  });

  it('never runs the command present at start; then each new id once', () => {
    const gate = createInboxGate();
    expect(gate.take({ id: 7, action: 'send' })).toBeNull(); // before the first read
    gate.prime({ id: 7, action: 'send' });
    const runs = [{ id: 7 }, { id: 8 }, { id: 8 }, null, { id: 7 }, { id: 0 }, { id: '' }, {}].map((c) => gate.take(c)?.id ?? '-');
    expect(runs).toEqual(['-', 8, '-', '-', 7, '-', '-', '-']);
  });
});

describe('inbox settings', () => {
  it.each<[unknown, unknown, string | undefined]>([
    ['webSearch', 'off', undefined],
    ['temperature', 0.5, undefined],
    ['rawMode', true, undefined],
    ['favoriteModels', ['a'], undefined],
    ['temperature', 'hot', 'the setting temperature takes a number'],
    ['favoriteModels', 'a', 'the setting favoriteModels takes a array'],
    ['apiKey', 'sk-1', 'the setting apiKey cannot be changed from the command inbox'],
    ['savedProviderKeys', [], 'the setting savedProviderKeys cannot be changed from the command inbox'],
    ['chatsDir', '/tmp', 'the setting chatsDir cannot be changed from the command inbox'],
    ['lastSyncUserId', 'u2', 'the setting lastSyncUserId cannot be changed from the command inbox'],
    ['constructor', 1, 'unknown setting constructor'],
    ['', 1, 'set needs a key'],
    [undefined, 1, 'set needs a key'],
  ])('set %j to %j', (key, value, want) => {
    expect(inboxSetRefusal(key, value)).toBe(want);
  });
});
