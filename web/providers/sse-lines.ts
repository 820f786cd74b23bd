// Server-sent-event lines as the provider clients read them: bytes decoded as
// UTF-8 in streaming mode, split at "\n" (a CR before it goes with it), the
// incomplete tail kept for the next chunk. Only "data:" lines carry events;
// lines starting with ":" are keep-alives.

export interface LineSplitter {
  /** The complete lines a chunk finishes, without their "\n". */
  push(bytes: Uint8Array): string[];
  /** The remainder once the body has ended, when it is not blank. */
  end(): string | undefined;
}

export function createLineSplitter(): LineSplitter {
  const decoder = new TextDecoder('utf-8');
  // The unfinished line, kept in pieces: a chunk is searched for "\n" once, so a
  // line that spans many chunks costs its length once, not once per chunk.
  let pending: string[] = [];
  const withoutCr = (line: string) => (line.charCodeAt(line.length - 1) === 13 ? line.slice(0, -1) : line);
  return {
    push(bytes) {
      const text = decoder.decode(bytes, { stream: true });
      let nl = text.indexOf('\n');
      if (nl < 0) {
        if (text) pending.push(text);
        return [];
      }
      // A CRLF line loses its CR too: lines are kept without their line break.
      const lines = [withoutCr(pending.length ? pending.join('') + text.slice(0, nl) : text.slice(0, nl))];
      pending = [];
      let start = nl + 1;
      nl = text.indexOf('\n', start);
      while (nl >= 0) {
        lines.push(withoutCr(text.slice(start, nl)));
        start = nl + 1;
        nl = text.indexOf('\n', start);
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

/** The parsed event of a line; nothing when it carries none or its JSON is malformed. */
export function parseEventLine(line: string): unknown {
  const data = eventData(line);
  if (data === undefined) return undefined;
  try {
    return JSON.parse(data);
  } catch {
    return undefined;
  }
}
