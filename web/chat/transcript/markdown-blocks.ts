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
  if (DEFINITION.test(text)) return text.trim() ? [text.replace(/^(?:[ \t]*\n)+/, '').replace(/\s+$/, '')] : [];
  const lines = text.split('\n');
  const blocks: string[] = [];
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

  for (const line of lines) {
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
  return blocks;
}
