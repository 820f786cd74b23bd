import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clickPill, NO_UPDATE, pillText, watchUpdates, type UpdateFlags, type WatchDeps } from './update-watch';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function harness(over: Partial<WatchDeps> = {}) {
  let flags: UpdateFlags = NO_UPDATE;
  const win = new EventTarget();
  const doc = Object.assign(new EventTarget(), { visibilityState: 'visible' as DocumentVisibilityState });
  const deps: WatchDeps = {
    native: true,
    invoke: vi.fn(async () => false as never),
    checkForUpdate: vi.fn(async () => null),
    fetchBuild: vi.fn(async () => new Response('{"build":"build 918"}')),
    buildId: 'build 918',
    win,
    doc,
    change: (c) => (flags = { ...flags, ...c }),
    ...over,
  };
  const stop = watchUpdates(deps);
  return { deps, stop, win, doc, flags: () => flags };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('update polling', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('polls the staged build at start, every 8 s and on focus; a ready build stays ready', async () => {
    const answers = [true, false];
    const h = harness({
      invoke: vi.fn(async (name: string) => (name === 'update_ready' ? answers.shift() ?? false : true) as never),
    });
    await settle();
    expect(h.flags()).toMatchObject({ updateReady: true, buildInProgress: true });
    await vi.advanceTimersByTimeAsync(8000);
    expect(h.flags().updateReady).toBe(true);
    expect(h.deps.invoke).toHaveBeenCalledTimes(4);
    h.win.dispatchEvent(new Event('focus'));
    await settle();
    expect(h.deps.invoke).toHaveBeenCalledTimes(6);
    h.stop();
    await vi.advanceTimersByTimeAsync(60000);
    expect(h.deps.invoke).toHaveBeenCalledTimes(6);
  });

  it('runs one release check at a time and none once a release was found', async () => {
    const check = deferred<{ version: string } | null>();
    const h = harness({ checkForUpdate: vi.fn(() => check.promise) });
    for (let i = 0; i < 5; i++) h.win.dispatchEvent(new Event('focus'));
    h.doc.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(120000);
    expect(h.deps.checkForUpdate).toHaveBeenCalledTimes(1);
    check.resolve({ version: '0.2.0' });
    await settle();
    expect(h.flags().publishedUpdate).toEqual({ version: '0.2.0' });
    h.win.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(240000);
    expect(h.deps.checkForUpdate).toHaveBeenCalledTimes(1);
  });

  it('tries the release again after a failed check', async () => {
    const h = harness({ checkForUpdate: vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValue(null) });
    await settle();
    h.win.dispatchEvent(new Event('focus'));
    await settle();
    expect(h.deps.checkForUpdate).toHaveBeenCalledTimes(2);
    expect(h.flags()).toEqual(NO_UPDATE);
  });

  it.each([
    ['another build id', () => new Response('{"build":"build 919"}'), true],
    ['its own build id', () => new Response('{"build":"build 918"}'), false],
    ['an empty id', () => new Response('{"build":""}'), false],
    ['404', () => new Response('nope', { status: 404 }), false],
    ['bad JSON', () => new Response('{"build":'), false],
    ['null', () => new Response('null'), false],
  ])('in a browser, /build.json with %s', async (_what, answer, ready) => {
    const h = harness({ native: false, fetchBuild: vi.fn(async () => answer()) });
    await settle();
    expect(h.flags().updateReady).toBe(ready);
    expect(h.deps.invoke).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(60000);
    h.win.dispatchEvent(new Event('focus'));
    await settle();
    expect(h.deps.fetchBuild).toHaveBeenCalledTimes(3);
  });

  it('drops answers that arrive after the frame went away', async () => {
    const ready = deferred<boolean>();
    const h = harness({ invoke: vi.fn(() => ready.promise as never) });
    h.stop();
    ready.resolve(true);
    await settle();
    expect(h.flags().updateReady).toBe(false);
  });
});

describe('the update pill', () => {
  it('labels by the first matching row', () => {
    const published = { ...NO_UPDATE, publishedUpdate: { version: '0.2.0' } };
    expect(pillText({ ...published, installingUpdate: true }, true).label).toBe('⟳ Installing update…');
    expect(pillText(published, true).label).toBe('⟳ Update ready — Install 0.2.0');
    expect(pillText(published, true).title).toMatch(/^Version 0\.2\.0 is published\. /);
    expect(pillText({ ...published, updateReady: true }, true).label).toBe('⟳ Update ready — Restart');
    expect(pillText({ ...NO_UPDATE, updateReady: true }, false).label).toBe('⟳ Update ready — Refresh');
  });

  function clickDeps(over: Partial<Parameters<typeof clickPill>[1]> = {}) {
    const log: string[] = [];
    let flags: Partial<UpdateFlags> = {};
    const deps = {
      native: true,
      invoke: vi.fn(async (name: string) => void log.push(name)) as never,
      checkForUpdate: vi.fn(async () => ({ version: '0.2.0' })),
      downloadAndInstall: vi.fn(async () => 'restarting'),
      relaunch: vi.fn(async () => void log.push('relaunch')),
      reload: vi.fn(() => void log.push('reload')),
      showError: (t: string) => void log.push(`error: ${t}`),
      change: (c: Partial<UpdateFlags>) => (flags = { ...flags, ...c }),
      ...over,
    };
    return { deps, log, flags: () => flags };
  }

  it('restarts into a staged build ahead of a published release, and shows the failure text as given', async () => {
    const c = clickDeps();
    await clickPill({ ...NO_UPDATE, updateReady: true, publishedUpdate: { version: '0.2.0' } }, c.deps);
    expect(c.log).toEqual(['apply_update']);
    const failing = clickDeps({ invoke: vi.fn(async () => Promise.reject('no lumaro-quarn exe found near /a/lumaro-quarn')) as never });
    await clickPill({ ...NO_UPDATE, updateReady: true }, failing.deps);
    expect(failing.log).toEqual(['error: no lumaro-quarn exe found near /a/lumaro-quarn']);
  });

  it('installs a published release, relaunching only when the install returns', async () => {
    const restarting = clickDeps();
    await clickPill({ ...NO_UPDATE, publishedUpdate: { version: '0.2.0' } }, restarting.deps);
    expect(restarting.deps.downloadAndInstall).toHaveBeenCalledWith({ version: '0.2.0' });
    expect(restarting.log).toEqual([]);
    expect(restarting.flags().installingUpdate).toBe(true);
    const returning = clickDeps({ downloadAndInstall: vi.fn(async () => null) });
    await clickPill({ ...NO_UPDATE, publishedUpdate: { version: '0.2.0' } }, returning.deps);
    expect(returning.log).toEqual(['relaunch']);
  });

  it('reports a withdrawn release and brings the install label back', async () => {
    const c = clickDeps({ checkForUpdate: vi.fn(async () => null) });
    await clickPill({ ...NO_UPDATE, publishedUpdate: { version: '0.2.0' } }, c.deps);
    expect(c.log).toEqual(['error: Update failed: Error: the published update is no longer available']);
    expect(c.flags().installingUpdate).toBe(false);
    expect(c.deps.downloadAndInstall).not.toHaveBeenCalled();
  });

  it('reloads in a browser', async () => {
    const c = clickDeps({ native: false });
    await clickPill({ ...NO_UPDATE, updateReady: true }, c.deps);
    expect(c.log).toEqual(['reload']);
  });
});
