// Server-sent events as the provider clients read them, after the event-stream
// rules of the HTML standard: bytes decoded as UTF-8 in streaming mode, lines
// ended by CRLF, LF or a lone CR, the incomplete tail kept for the next chunk;
// lines starting with ":" are keep-alives. Every line is kept for the wire
// trace, and an event's data goes out as soon as its line is complete: a
// "data:" line that parses on its own is an event at once; one that does not
// waits for the lines that continue it, which join it with "\n" up to the
// blank line that ends the event, as the standard does.

export interface LineSplitter {
  /** The complete lines a chunk finishes, without their line ends. */
  push(bytes: Uint8Array): string[];
  /** The remainder once the body has ended, when it is not blank. */
  end(): string | undefined;
}

const LF = 10;
const CR = 13;

export function createLineSplitter(): LineSplitter {
  const decoder = new TextDecoder('utf-8');
  // The unfinished line, kept in pieces: a chunk is searched for line ends once, so a
  // line that spans many chunks costs its length once, not once per chunk.
  let pending: string[] = [];
  // A chunk that ended in CR: an LF that opens the next one belongs to that line end.
  let afterCr = false;
  return {
    push(bytes) {
      let text = decoder.decode(bytes, { stream: true });
      if (afterCr && text.charCodeAt(0) === LF) text = text.slice(1);
      if (text) afterCr = false;
      const lines: string[] = [];
      let start = 0;
      // Each kind of line end is searched for once per position it can be found at.
      let lf = text.indexOf('\n');
      let cr = text.indexOf('\r');
      for (;;) {
        if (lf >= 0 && lf < start) lf = text.indexOf('\n', start);
        if (cr >= 0 && cr < start) cr = text.indexOf('\r', start);
        const end = cr < 0 ? lf : lf < 0 ? cr : Math.min(lf, cr);
        if (end < 0) break;
        const piece = text.slice(start, end);
        lines.push(pending.length ? pending.join('') + piece : piece);
        pending = [];
        start = end + 1;
        if (text.charCodeAt(end) === CR) {
          if (start === text.length) afterCr = true;
          else if (text.charCodeAt(start) === LF) start++;
        }
      }
      if (start < text.length) pending.push(text.slice(start));
      return lines;
    },
    end() {
      const rest = pending.join('') + decoder.decode();
      pending = [];
      return rest.trim() ? rest : undefined;
    },
  };
}

export function isCommentLine(line: string): boolean {
  return line.startsWith(':');
}

/** The event text of a "data:" line, trimmed; nothing for other lines, empty data and "[DONE]". */
export function eventData(line: string): string | undefined {
  // The common line needs no leading trim; trailing blanks go with the data's own trim.
  const from = line.startsWith('data:') ? line : line.trim();
  if (!from.startsWith('data:')) return undefined;
  const data = from.slice(5).trim();
  return data === '' || data === '[DONE]' ? undefined : data;
}

const parsed = (data: string): { value: unknown } | undefined => {
  try {
    return { value: JSON.parse(data) };
  } catch {
    return undefined;
  }
};

export interface EventParser {
  /** Feeds one line; `take` receives every event it completes, parsed. Malformed JSON is dropped. */
  line(line: string, take: (event: unknown) => void): void;
  /** The body has ended: an event still waiting for its blank line is given. */
  end(take: (event: unknown) => void): void;
}

export function createEventParser(): EventParser {
  // The data lines of an event whose first line did not parse on its own.
  let waiting: string[] = [];
  const settle = (take: (event: unknown) => void) => {
    if (!waiting.length) return;
    const lines = waiting;
    waiting = [];
    const whole = lines.length > 1 ? parsed(lines.join('\n')) : undefined;
    if (whole) return take(whole.value);
    // Not one event after all: each later line counts on its own (the first never parsed).
    for (const data of lines.slice(1)) {
      const one = parsed(data);
      if (one) take(one.value);
    }
  };
  return {
    line(line, take) {
      if (!line.trim()) return settle(take);
      const data = eventData(line);
      if (data === undefined) return;
      if (waiting.length) {
        waiting.push(data);
        return;
      }
      const one = parsed(data);
      if (one) take(one.value);
      else waiting.push(data);
    },
    end: settle,
  };
}
