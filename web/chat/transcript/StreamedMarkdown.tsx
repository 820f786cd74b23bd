import { Fragment, useState } from 'react';
import { markdownBlock, useRawTextMode } from '../../ui/markdown';
import { growingBlocks } from './markdown-blocks';

/**
 * Model output as Markdown, block by block, in one Markdown view: a finished
 * block is rendered once and keeps its DOM nodes while the last one grows,
 * and the whole reads as if rendered in one piece.
 */
export function StreamedMarkdown({ text }: { text: string }) {
  const raw = useRawTextMode();
  // Each update cuts only the reply's tail again, not the whole of a long reply.
  const [blocksOf] = useState(growingBlocks);
  if (raw) return <pre className="raw-text">{text}</pre>;
  const prior: string[] = [];
  return (
    <div className="md">
      {blocksOf(text).map((block, i) => {
        const { node, headings } = markdownBlock(block, prior);
        prior.push(...headings);
        // The line break the renderer puts between top-level blocks.
        return (
          <Fragment key={i}>
            {i > 0 && '\n'}
            {node}
          </Fragment>
        );
      })}
    </div>
  );
}
