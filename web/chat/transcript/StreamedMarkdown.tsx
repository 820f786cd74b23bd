import { Fragment, memo, useState, type ReactNode } from 'react';
import { markdownBlock, useRawTextMode } from '../../ui/markdown';
import { growingBlocks } from './markdown-blocks';

/** Finished blocks are drawn in runs of this many, each run its own part. */
const RUN = 16;

const sameTexts = (a: readonly string[], b: readonly string[]) => a === b || (a.length === b.length && a.every((t, i) => t === b[i]));

/** Blocks as Markdown one after the other; `prior` are the heading ids before them, which later ids keep clear of. */
function drawn(blocks: readonly string[], prior: readonly string[]): ReactNode[] {
  const seen = [...prior];
  return blocks.map((block, i) => {
    const { node, headings } = markdownBlock(block, seen);
    seen.push(...headings);
    // The line break the renderer puts between top-level blocks.
    return (
      <Fragment key={i}>
        {i > 0 && '\n'}
        {node}
      </Fragment>
    );
  });
}

/**
 * A run of finished blocks: drawn once, and out of view neither laid out nor
 * painted again while the reply below it grows.
 */
const FinishedRun = memo(
  function FinishedRun({ blocks, prior }: { blocks: readonly string[]; prior: readonly string[] }) {
    return <div className="md-run">{drawn(blocks, prior)}</div>;
  },
  (a, b) => sameTexts(a.blocks, b.blocks) && sameTexts(a.prior, b.prior),
);

/**
 * Model output as Markdown, block by block, in one Markdown view: finished
 * blocks are rendered once and keep their DOM nodes while the last one grows,
 * and the whole reads as if rendered in one piece.
 */
export function StreamedMarkdown({ text }: { text: string }) {
  const raw = useRawTextMode();
  // Each update cuts only the reply's tail again, not the whole of a long reply.
  const [blocksOf] = useState(growingBlocks);
  if (raw) return <pre className="raw-text">{text}</pre>;
  const blocks = blocksOf(text);
  // The last two blocks may still change; whole runs before them are finished.
  const finished = Math.floor(Math.max(0, blocks.length - 2) / RUN) * RUN;
  const parts: ReactNode[] = [];
  const prior: string[] = [];
  for (let at = 0; at < finished; at += RUN) {
    const run = blocks.slice(at, at + RUN);
    parts.push(<Fragment key={at}>{at > 0 && '\n'}<FinishedRun blocks={run} prior={[...prior]} /></Fragment>);
    for (const block of run) prior.push(...markdownBlock(block, prior).headings);
  }
  const tail = blocks.slice(finished);
  if (tail.length) parts.push(<Fragment key="tail">{finished > 0 && '\n'}{drawn(tail, prior)}</Fragment>);
  return <div className="md">{parts}</div>;
}
