import { describe, expect, it } from 'vitest';
import { createQuickChatSaver } from './quick-save';
import type { Conversation } from './records';

const chat = (title: string): Conversation => ({ id: 'q1', title, mode: 'single', quick: true, messages: [], createdAt: 0, updatedAt: 0 });

function saver(saveConversation: (c: Conversation) => Promise<void>) {
  const pushes: string[] = [];
  const warnings: string[] = [];
  const s = createQuickChatSaver({ saveConversation, schedulePush: (id) => pushes.push(id), warn: (w) => warnings.push(String(w)) });
  return { s, pushes, warnings };
}

describe('saveQuickChat', () => {
  it('shows saving, then saved, clears the remote state and schedules the push', async () => {
    let release!: () => void;
    const { s, pushes } = saver(() => new Promise<void>((r) => (release = r)));
    s.setRemote('q1', 'synced', 5);
    const done = s.saveQuickChat(chat('a'));
    expect(s.status('q1')).toEqual({ local: 'saving', remoteAt: 5 });
    release();
    await done;
    expect(s.status('q1')).toEqual({ local: 'saved', remoteAt: 5 });
    expect(pushes).toEqual(['q1']);
  });

  it('leaves the status to the newer save when an older one settles late', async () => {
    const releases: (() => void)[] = [];
    const fails: ((e: Error) => void)[] = [];
    const { s, pushes, warnings } = saver(() => new Promise<void>((res, rej) => (releases.push(res), fails.push(rej))));
    const first = s.saveQuickChat(chat('a'));
    const second = s.saveQuickChat(chat('b'));
    releases[1]();
    await second;
    fails[0](new Error('late failure'));
    await first;
    expect(s.status('q1')?.local).toBe('saved');
    expect([pushes, warnings]).toEqual([['q1'], []]);
  });

  it('records a failure and warns', async () => {
    const { s, pushes, warnings } = saver(() => Promise.reject(new Error('disk full')));
    await s.saveQuickChat(chat('a'));
    expect([s.status('q1')?.local, pushes, warnings]).toEqual(['error', [], ['Quick Chat save failed']]);
  });

  it('forgets every remote state when the account changes', () => {
    const { s } = saver(async () => undefined);
    s.setRemote('q1', 'synced', 9);
    s.forgetRemote();
    expect(s.status('q1')).toEqual({ local: 'saved' });
  });
});
