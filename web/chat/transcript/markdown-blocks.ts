// Cuts Markdown into top-level blocks at blank lines, so a streaming reply
// re-renders only its last block: earlier blocks keep their text (and their
// DOM nodes). A blank line inside a fenced code block, or one followed by an
// indented continuation line, does not cut.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

export function markdownBlocks(text: string): string[] {
  const lines = text.split('\n');
  const blocks: string[] = [];
  let current: string[] = [];
  let fence: string | undefined;
  let blankRun: string[] = [];

  const close = () => {
    if (current.length) blocks.push(current.join('\n'));
    current = [];
  };

  for (const line of lines) {
    const opened = FENCE.exec(line)?.[1];
    if (fence === undefined && !line.trim()) {
      blankRun.push(line);
      continue;
    }
    if (blankRun.length) {
      // A blank run ends the block unless the next line continues it by indentation.
      if (current.length && /^[ \t]/.test(line)) current.push(...blankRun);
      else close();
      blankRun = [];
    }
    current.push(line);
    if (opened) {
      if (fence === undefined) fence = opened;
      else if (opened[0] === fence[0] && opened.length >= fence.length && line.trim() === opened) fence = undefined;
    }
  }
  close();
  return blocks;
}
