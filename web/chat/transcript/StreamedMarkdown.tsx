import { Fragment, memo, useEffect, useRef, useState, type ReactNode } from 'react';
import { markdownBlock, useRawTextMode } from '../../ui/markdown';
import { growingBlocks } from './markdown-blocks';

/** Finished blocks are drawn in runs of this many, each run its own part. */
const RUN = 16;

const sameTexts = (a: readonly string[], b: readonly string[]) => a === b || (a.length === b.length && a.every((t, i) => t === b[i]));

interface Drawn {
  nodes: ReactNode[];
  /** The heading ids before the blocks and theirs, which later ids keep clear of. */
  seen: string[];
}

/** Blocks as Markdown one after the other, after the headings `prior`. */
function drawn(blocks: readonly string[], prior: readonly string[]): Drawn {
  const seen = [...prior];
  const nodes = blocks.map((block, i) => {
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
  return { nodes, seen };
}

/**
 * A run of finished blocks: drawn once, and out of view neither laid out nor
 * painted again while the reply below it grows.
 */
const FinishedRun = memo(function FinishedRun({ nodes }: { nodes: ReactNode[] }) {
  // A run may be skipped only once it holds the height it was drawn at: the web view lays out a
  // newly skippable box skipped, at its placeholder size, for a frame, and the reply would shrink.
  const ref = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<number>();
  useEffect(() => {
    const frame = requestAnimationFrame(() => ref.current && setHeight(ref.current.offsetHeight));
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <div ref={ref} className={height === undefined ? 'md-run' : 'md-run settled'} style={height === undefined ? undefined : { containIntrinsicSize: `auto ${height}px` }}>
      {nodes}
    </div>
  );
});

interface Run extends Drawn {
  blocks: readonly string[];
  prior: readonly string[];
}

/**
 * Model output as Markdown, block by block, in one Markdown view: finished
 * blocks are rendered once and keep their DOM nodes while the last one grows,
 * and the whole reads as if rendered in one piece.
 */
export function StreamedMarkdown({ text }: { text: string }) {
  const raw = useRawTextMode();
  // Each update cuts only the reply's tail again, not the whole of a long reply.
  const [blocksOf] = useState(growingBlocks);
  // The finished runs as last drawn: an update draws only those that changed, in practice the newest.
  const runs = useRef<Run[]>([]);
  if (raw) return <pre className="raw-text">{text}</pre>;
  const blocks = blocksOf(text);
  // The last two blocks may still change; whole runs before them are finished.
  const finished = Math.floor(Math.max(0, blocks.length - 2) / RUN);
  const parts: ReactNode[] = [];
  let prior: readonly string[] = [];
  for (let k = 0; k < finished; k++) {
    const run = blocks.slice(k * RUN, (k + 1) * RUN);
    let shown = runs.current[k];
    if (!shown || !sameTexts(shown.blocks, run) || !sameTexts(shown.prior, prior)) shown = runs.current[k] = { blocks: run, prior, ...drawn(run, prior) };
    parts.push(
      <Fragment key={k}>
        {k > 0 && '\n'}
        <FinishedRun nodes={shown.nodes} />
      </Fragment>,
    );
    prior = shown.seen;
  }
  runs.current.length = finished;
  const tail = blocks.slice(finished * RUN);
  if (tail.length) {
    parts.push(
      <Fragment key="tail">
        {finished > 0 && '\n'}
        {drawn(tail, prior).nodes}
      </Fragment>,
    );
  }
  return <div className="md">{parts}</div>;
}
