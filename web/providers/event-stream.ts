// Reads a streamed response body line by line into a stream reader, giving up
// after two minutes without a single chunk (keep-alives count).

import { createLineSplitter, isCommentLine } from './sse-lines';
import { STALL_MS, type StreamActivity, type StreamReader } from './stream-reader';
import type { WireRecorder } from './wire-trace';

export interface ReadResult {
  bytes: number;
  stalled: boolean;
}

const STALLED = Symbol('stalled');

function withStallTimer<T>(read: Promise<T>): Promise<T | typeof STALLED> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stall = new Promise<typeof STALLED>((resolve) => {
    timer = setTimeout(() => resolve(STALLED), STALL_MS);
  });
  return Promise.race([read, stall]).finally(() => clearTimeout(timer));
}

export async function readEventStream(
  body: ReadableStream<Uint8Array>,
  reader: StreamReader,
  opts: { trace?: WireRecorder; onActivity?: (a: StreamActivity) => void },
): Promise<ReadResult> {
  const source = body.getReader();
  const splitter = createLineSplitter();
  let bytes = 0;
  let finished = false;
  try {
    for (;;) {
      const next = await withStallTimer(source.read());
      if (next === STALLED) {
        opts.trace?.end('stall');
        return { bytes, stalled: true };
      }
      if (next.done) break;
      bytes += next.value.length;
      const lines = splitter.push(next.value);
      opts.trace?.lines(lines);
      opts.onActivity?.({ at: Date.now(), bytes: next.value.length, keepalive: lines.some(isCommentLine) });
      reader.lines(lines);
    }
    finished = true;
    const rest = splitter.end();
    if (rest !== undefined) {
      opts.trace?.lines([rest]);
      reader.lines([rest]);
    }
    reader.end();
    return { bytes, stalled: false };
  } finally {
    if (!finished) source.cancel().catch(() => {});
  }
}
