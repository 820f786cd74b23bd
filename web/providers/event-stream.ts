// Reads a streamed response body line by line into a stream reader, giving up
// after two minutes without a single chunk (keep-alives count).

import { createLineSplitter, isCommentLine } from './sse-lines';
import { STALL_MS, type StreamActivity, type StreamReader } from './stream-reader';
import type { WireRecorder } from './wire-trace';

export interface ReadResult {
  bytes: number;
  stalled: boolean;
}

/**
 * Calls `onStall` once `STALL_MS` pass with no `heard`. One timer serves the
 * whole read, moved on only when it fires: a stream of many small chunks sets
 * no timer, and waits on no extra promise, per chunk.
 */
function stallWatch(onStall: () => void) {
  let heardAt = Date.now();
  const check = () => {
    const left = heardAt + STALL_MS - Date.now();
    if (left <= 0) onStall();
    else timer = setTimeout(check, left);
  };
  let timer = setTimeout(check, STALL_MS);
  return {
    heard: () => {
      heardAt = Date.now();
    },
    stop: () => clearTimeout(timer),
  };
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
  let stalled = false;
  // Cancelling ends the pending read, which then finds the stall.
  const watch = stallWatch(() => {
    stalled = true;
    source.cancel().catch(() => {});
  });
  try {
    for (;;) {
      const next = await source.read();
      if (stalled) {
        opts.trace?.end('stall');
        return { bytes, stalled: true };
      }
      if (next.done) break;
      watch.heard();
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
    watch.stop();
    if (!finished) source.cancel().catch(() => {});
  }
}
