import { beforeEach, describe, expect, it } from 'vitest';
import { createTypedDrafts, type DraftsDocument } from './typed-drafts';

/** A copy on disk that takes writes one at a time, each held until `land` lets it through. */
function disk(initial?: Record<string, string>) {
  let kept = initial;
  const waiting: (() => void)[] = [];
  const writes: Record<string, string>[] = [];
  const doc: DraftsDocument = {
    read: async () => kept,
    write: (entries) =>
      new Promise<void>((resolve) =>
        waiting.push(() => {
          writes.push(entries);
          kept = entries;
          resolve();
        }),
      ),
  };
  const tick = () => new Promise((r) => setTimeout(r, 0));
  /** Until a write has started. */
  const started = async () => {
    while (!waiting.length) await tick();
  };
  const land = async () => {
    await started();
    waiting.shift()!();
    await tick();
  };
  return { doc, writes, started, land };
}

beforeEach(() => localStorage.clear());

describe('drafts kept through a crash', () => {
  it('every change reaches the copy on disk; changes made while a write runs go out together in the next one', async () => {
    const d = disk();
    const drafts = createTypedDrafts(localStorage, d.doc);
    localStorage.setItem('other', 'not a draft');
    const first = drafts.setItem('lq-draft:a', 'one');
    await d.land();
    await first;
    void drafts.setItem('lq-draft:a', 'two');
    await d.started();
    void drafts.setItem('lq-quick-recovery:local:active', '{"text":"q"}');
    const last = drafts.removeItem('lq-draft:b');
    await d.land();
    await d.land();
    await last;
    expect(d.writes).toEqual([
      { 'lq-draft:a': 'one' },
      { 'lq-draft:a': 'two' },
      { 'lq-draft:a': 'two', 'lq-quick-recovery:local:active': '{"text":"q"}' },
    ]);
  });

  it('at start the copy on disk wins over what local storage kept, except for keys already changed in this run', async () => {
    localStorage.setItem('lq-draft:stale', 'removed before the crash');
    localStorage.setItem('lq-draft:a', 'older text');
    localStorage.setItem('lq-draft:typed', 'typed before the restore');
    localStorage.setItem('other', 'not a draft');
    const d = disk({ 'lq-draft:a': 'newer text', 'lq-quick-recovery:local:active': '{"text":"q"}', 'lq-draft:typed': 'older' });
    const drafts = createTypedDrafts(localStorage, d.doc);
    void drafts.setItem('lq-draft:typed', 'typed before the restore');
    await drafts.restore();
    expect(Object.fromEntries(Object.entries(localStorage))).toEqual({
      'lq-draft:a': 'newer text',
      'lq-quick-recovery:local:active': '{"text":"q"}',
      'lq-draft:typed': 'typed before the restore',
      other: 'not a draft',
    });
  });

  it('without a copy on disk (a first start, or a browser) local storage stays as it is', async () => {
    localStorage.setItem('lq-draft:a', 'kept');
    await createTypedDrafts(localStorage, disk().doc).restore();
    const browser = createTypedDrafts(localStorage, undefined);
    await browser.restore();
    await browser.setItem('lq-draft:b', 'browser');
    expect([localStorage.getItem('lq-draft:a'), browser.getItem('lq-draft:b')]).toEqual(['kept', 'browser']);
  });
});
