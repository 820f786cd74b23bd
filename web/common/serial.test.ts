import { describe, expect, it } from 'vitest';
import { serialByKey } from './serial';

function deferred() {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('serialByKey', () => {
  it('runs calls of one key in order even when the first fails, and other keys independently', async () => {
    const log: string[] = [];
    const gates = new Map<string, ReturnType<typeof deferred>>();
    const write = serialByKey(async (key: string, value: string) => {
      log.push(`start ${key}:${value}`);
      const gate = deferred();
      gates.set(value, gate);
      await gate.promise;
      log.push(`end ${key}:${value}`);
      return value;
    });
    const first = write('chat', 'a');
    const second = write('chat', 'b');
    const other = write('other', 'x');
    await Promise.resolve();
    expect(log).toEqual(['start chat:a', 'start other:x']);
    gates.get('a')!.reject(new Error('disk full'));
    await expect(first).rejects.toThrow('disk full');
    await Promise.resolve();
    expect(log).toContain('start chat:b');
    gates.get('b')!.resolve();
    gates.get('x')!.resolve();
    await expect(second).resolves.toBe('b');
    await expect(other).resolves.toBe('x');
  });

  it('flush waits for every queued call and never fails', async () => {
    let done = 0;
    const write = serialByKey(async (_key: string, fail: boolean) => {
      await new Promise((r) => setTimeout(r, 5));
      done++;
      if (fail) throw new Error('boom');
    });
    void write('k', true).catch(() => {});
    void write('k', false);
    await write.flush('k');
    expect(done).toBe(2);
    await expect(write.flush('never-used')).resolves.toBeUndefined();
  });
});
