// The read loop gives up after two minutes in which not one chunk came, counted from the last chunk.
import { afterEach, expect, it, vi } from 'vitest';
import { readEventStream } from './event-stream';
import { STALL_MS, type StreamReader } from './stream-reader';

afterEach(() => vi.useRealTimers());

it('gives up only once STALL_MS pass after the latest chunk, however long the stream has run', async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  let body!: ReadableStreamDefaultController<Uint8Array>;
  const stream = new ReadableStream<Uint8Array>({ start: (c) => void (body = c) });
  const seen: string[] = [];
  const reader: StreamReader = { lines: (lines) => void seen.push(...lines), end: () => {}, finish: () => ({}) as never };
  let result: { stalled: boolean } | undefined;
  void readEventStream(stream, reader, {}).then((r) => (result = r));
  const chunk = async (text: string) => {
    body.enqueue(new TextEncoder().encode(text));
    await vi.advanceTimersByTimeAsync(0);
  };

  await chunk(': ping\n');
  for (const line of ['data: 1', 'data: 2']) {
    await vi.advanceTimersByTimeAsync(STALL_MS - 1_000);
    await chunk(`${line}\n`);
  }
  await vi.advanceTimersByTimeAsync(STALL_MS - 1);
  expect(result).toBeUndefined();
  await vi.advanceTimersByTimeAsync(1);
  expect(result).toEqual({ bytes: 23, stalled: true });
  expect(seen).toEqual([': ping', 'data: 1', 'data: 2']);
});
