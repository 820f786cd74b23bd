import { StreamedMarkdown } from './StreamedMarkdown';

/** A reply's subtext, collapsed unless the user is still asked whether to hold it back. */
export function SubtextBox({ subtext, pending, onDecide }: { subtext: string; pending: boolean; onDecide?: (keep: boolean) => void }) {
  return (
    <details className={pending ? 'subtext-box pending' : 'subtext-box'} open={pending || undefined}>
      <summary>{pending ? '🕯 Hold this back as subtext?' : '🕯 Subtext — shapes the scene, not shown in it'}</summary>
      <StreamedMarkdown text={subtext} />
      {pending && onDecide && (
        <div className="subtext-ask">
          <span>Kept out of the prose until its release, but always readable here.</span>
          <button type="button" onClick={() => onDecide(true)}>
            Keep hidden
          </button>
          <button type="button" onClick={() => onDecide(false)}>
            No — it's public
          </button>
        </div>
      )}
    </details>
  );
}
