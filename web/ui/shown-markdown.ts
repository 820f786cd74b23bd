// Converted documents carry notes for the models as HTML comment lines (where
// the text came from, page markers, pages that failed). The Markdown view
// shows raw HTML as text, so those lines are left out of what is shown; the
// stored document, copies and downloads keep them.

const COMMENT_LINE = /^\s*<!--.*-->\s*$/;
const FENCE = /^\s*(```|~~~)/;

/** The Markdown to display: comment-only lines outside code blocks dropped. */
export function shownMarkdown(markdown: string): string {
  let inFence = false;
  const kept = markdown.split('\n').filter((line) => {
    if (FENCE.test(line)) inFence = !inFence;
    return inFence || !COMMENT_LINE.test(line);
  });
  return kept.join('\n');
}
