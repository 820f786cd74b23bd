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
  let buffer = '';
  return {
    push(bytes) {
      buffer += decoder.decode(bytes, { stream: true });
      const lines: string[] = [];
      let start = 0;
      let nl = buffer.indexOf('\n');
      while (nl >= 0) {
        // A CRLF line loses its CR too: lines are kept without their line break.
        lines.push(buffer.slice(start, buffer[nl - 1] === '\r' && nl > start ? nl - 1 : nl));
        start = nl + 1;
        nl = buffer.indexOf('\n', start);
      }
      if (start > 0) buffer = buffer.slice(start);
      return lines;
    },
    end() {
      const rest = buffer + decoder.decode();
      buffer = '';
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
