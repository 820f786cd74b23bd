import { StreamedMarkdown } from './StreamedMarkdown';

/** The reasoning of a reply, folded away until opened. */
export function ThinkingBlock({ reasoning, live = false }: { reasoning: string; live?: boolean }) {
  return (
    <details className="thinking">
      <summary>{live ? 'Thinking…' : 'Thinking'}</summary>
      <StreamedMarkdown text={reasoning} />
    </details>
  );
}
