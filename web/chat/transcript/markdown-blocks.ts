// Cuts Markdown into top-level blocks at blank lines, so a streaming reply
// re-renders only its last block: earlier blocks keep their text (and their
// DOM nodes). A cut is made only where rendering the pieces one after the
// other gives what the whole text gives: not inside a fenced code block or
// an HTML comment, not before an indented continuation line, not between the
// items of one list (a blank line there makes the whole list loose). A text
// with link reference or footnote definitions stays whole, since a
// definition reaches across blocks.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
const LIST_ITEM = /^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
const COMMENT_OPEN = /^ {0,3}<!--/;

export function markdownBlocks(text: string): string[] {
  return cut(text).blocks;
}

interface Cut {
  blocks: string[];
  /** Where each block's first line starts in the text. */
  starts: number[];
}

function cut(text: string): Cut {
  if (DEFINITION.test(text)) return text.trim() ? { blocks: [text.replace(/^(?:[ \t]*\n)+/, '').replace(/\s+$/, '')], starts: [0] } : { blocks: [], starts: [] };
  const blocks: string[] = [];
  const starts: number[] = [];
  let current: string[] = [];
  let inList = false;
  let fence: string | undefined;
  let comment = false;
  let blankRun: string[] = [];

  const close = () => {
    if (current.length) blocks.push(current.join('\n'));
    current = [];
    inList = false;
  };

  let offset = 0;
  for (const line of text.split('\n')) {
    const at = offset;
    offset += line.length + 1;
    const open = fence !== undefined || comment;
    if (!open && !line.trim()) {
      blankRun.push(line);
      continue;
    }
    if (blankRun.length) {
      // A blank run ends the block unless the next line goes on with it.
      const continues = current.length && (/^[ \t]/.test(line) || (inList && LIST_ITEM.test(line)));
      if (continues) current.push(...blankRun);
      else close();
      blankRun = [];
    }
    if (!current.length) starts.push(at);
    current.push(line);
    if (!open && LIST_ITEM.test(line)) inList = true;
    if (comment) {
      comment = !line.includes('-->');
      continue;
    }
    const opened = FENCE.exec(line)?.[1];
    if (fence === undefined) {
      if (opened) fence = opened;
      else if (COMMENT_OPEN.test(line)) comment = !line.slice(line.indexOf('<!--') + 4).includes('-->');
    } else if (opened && opened[0] === fence[0] && opened.length >= fence.length && line.trim() === opened) fence = undefined;
  }
  close();
  return { blocks, starts };
}

/**
 * markdownBlocks for a text that grows at its end, as a streamed reply does:
 * a text that goes on from the last one is cut again only from the start of
 * its last two blocks. A block is closed for good by a later line that starts
 * another, and the cutter starts afresh at every closed block; only the last
 * line may still be half-written and change how it joins the block before.
 */
export function growingBlocks(): (text: string) => string[] {
  let last = '';
  let shown: Cut = { blocks: [], starts: [] };
  return (text) => {
    if (text === last) return shown.blocks;
    const from = text.startsWith(last) ? shown.starts.at(-2) ?? 0 : 0;
    const tail = text.slice(from);
    // A definition in the new part reaches across blocks: the whole text is cut again.
    if (from && !DEFINITION.test(tail)) {
      const rest = cut(tail);
      shown = { blocks: [...shown.blocks.slice(0, -2), ...rest.blocks], starts: [...shown.starts.slice(0, -2), ...rest.starts.map((s) => s + from)] };
    } else shown = cut(text);
    last = text;
    return shown.blocks;
  };
}
