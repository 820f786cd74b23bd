// The texts the panel's views draw from records: a streaming reply's line in
// the librarian view, a held edit's folded diff, and a revision's source.

import { formatCount } from '../common/format';
import { diffBlocks } from '../chat/artifacts/line-merge';
import { attribute } from '../chat/artifacts/reply-tags';
import type { RevisionBy } from '../storage/artifact-rules';

const ARTIFACT_OPEN = /<artifact\b([^>]*)>/gi;
const ARTIFACT_CLOSE = '</artifact>';

/** "head <n> · <chars> ch streamed" and what the reply is writing so far. */
export function inFlightLine(reply: { head?: 1 | 2 | null; text?: string }): string {
  const text = reply.text ?? '';
  const titles: string[] = [];
  let lastOpen = -1;
  for (const m of text.matchAll(ARTIFACT_OPEN)) {
    const title = attribute(m[1], 'title')?.trim();
    if (title) titles.push(title);
    lastOpen = m.index ?? lastOpen;
  }
  const head = `head ${reply.head ?? '?'} · ${formatCount(text.length)} ch streamed`;
  if (lastOpen < 0) return `${head} · no artifact tags yet`;
  const open = lastOpen > text.toLowerCase().lastIndexOf(ARTIFACT_CLOSE);
  return `${head} · writing: ${titles.join(', ')}${open ? ' (open)' : ''}`;
}

export type DiffRow = { type: 'eq' | 'ins' | 'del'; line: string } | { type: 'fold'; count: number };

/** Unchanged runs longer than this fold into one row. */
export const FOLD_OVER = 4;

/** The line diff from the current text to the held one, long unchanged runs folded. */
export function foldedDiff(current: string, held: string): DiffRow[] {
  return diffBlocks(current, held).flatMap((block): DiffRow[] =>
    block.type === 'eq' && block.lines.length > FOLD_OVER ? [{ type: 'fold', count: block.lines.length }] : block.lines.map((line) => ({ type: block.type, line })),
  );
}

export const diffRowText = (row: DiffRow) => (row.type === 'fold' ? `⋯ ${row.count} unchanged lines` : row.type === 'ins' ? `+ ${row.line}` : row.type === 'del' ? `− ${row.line}` : row.line);

const SOURCES: Record<RevisionBy, string> = {
  model: 'revised by the AI',
  edit: 'your manual edit',
  agent: 'agent edit',
  restore: 'restored an older version',
  librarian: 'merged by the librarian',
};

/** Who replaced a version; one without a source was a manual edit. */
export const revisionSource = (by: RevisionBy | undefined) => SOURCES[by ?? 'edit'] ?? SOURCES.edit;
