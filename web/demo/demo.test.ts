import { describe, expect, it } from 'vitest';
import { switchToBranch } from '../storage/branches';
import { DEMO_CHAT_ID, demoFixtures } from './demo-fixtures';
import { DEMO_REPLIES, newDemoChat, sendDemoMessage } from './demo-rules';
import { DEMO_STORAGE_KEY, isEmptyDemo, loadDemoWorkspace, resetDemoWorkspace } from './demo-workspace';

function memoryStore(initial?: string): Storage {
  const data = new Map<string, string>(initial === undefined ? [] : [[DEMO_STORAGE_KEY, initial]]);
  return {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
    clear: () => data.clear(),
    key: () => null,
    get length() {
      return data.size;
    },
  };
}

describe('the demo workspace', () => {
  it.each([
    ['nothing stored', undefined],
    ['not JSON', '{oops'],
    ['members not lists', '{"folders":{},"conversations":[]}'],
    ['a chat without messages', '{"folders":[],"conversations":[{"id":"x","title":"broken"}]}'],
  ])('%s: the seed is stored and shown', (_name, stored) => {
    const store = memoryStore(stored);
    const loaded = loadDemoWorkspace(false, store);
    expect(loaded.conversations.map((c) => c.id)).toEqual([DEMO_CHAT_ID]);
    expect(JSON.parse(store.getItem(DEMO_STORAGE_KEY)!)).toEqual(loaded);
  });

  it('an empty visit seeds nothing, a valid stored workspace wins over the flag, and reset reseeds', () => {
    const store = memoryStore();
    expect(loadDemoWorkspace(true, store)).toEqual({ folders: [], conversations: [] });
    const kept = { folders: [], conversations: [newDemoChat(1)] };
    store.setItem(DEMO_STORAGE_KEY, JSON.stringify(kept));
    expect(loadDemoWorkspace(false, store)).toEqual(kept);
    expect(resetDemoWorkspace(store).conversations[0].id).toBe(DEMO_CHAT_ID);
    expect(isEmptyDemo('?empty=true')).toBe(true);
    expect(isEmptyDemo('?empty=1')).toBe(false);
  });

  it('storage that cannot be written leaves the demo working in memory', () => {
    const broken = { ...memoryStore(), setItem: () => { throw new Error('quota'); } } as Storage;
    expect(loadDemoWorkspace(false, broken).conversations).toHaveLength(1);
  });
});

describe('demo sends and branches', () => {
  it('replies come in turn and a single chat carries no head', () => {
    let chat = demoFixtures(0).conversations[0];
    const before = chat.messages.length;
    for (let i = 0; i < 4; i++) chat = sendDemoMessage(chat, ` hi ${i} `, i, 10);
    const replies = chat.messages.slice(before).filter((m) => m.role === 'assistant');
    expect(replies.map((m) => DEMO_REPLIES.indexOf(m.content as never))).toEqual([0, 1, 2, 0]);
    expect(replies[0]).toMatchObject({ head: 1, model: 'z-ai/glm-5.2' });
    expect(chat.messages[before].content).toBe('hi 0');
    expect(sendDemoMessage(newDemoChat(0), 'x', 0, 1).messages[1].head).toBeUndefined();
  });

  it('switching to branch 2 shows the alternative and keeps the earlier continuation as branch 1', () => {
    const chat = demoFixtures(0).conversations[0];
    const switched = switchToBranch(chat, 3, 2);
    expect(switched.messages).toHaveLength(6);
    expect(switched.messages[4].content).toContain('lighthouse');
    expect(switched.messages[3].activeBranch).toBe(2);
    expect(switched.messages[3].branches!.map((b) => [b.n, b.messages.length])).toEqual([[1, 3]]);
  });
});
