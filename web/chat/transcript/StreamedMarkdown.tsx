import { Md } from '../../ui/markdown';
import { markdownBlocks } from './markdown-blocks';

/** Model output as Markdown, block by block: each finished block stays memoised while the last one grows. */
export function StreamedMarkdown({ text }: { text: string }) {
  return (
    <div className="md-blocks">
      {markdownBlocks(text).map((block, i) => (
        <Md key={i} text={block} />
      ))}
    </div>
  );
}
