import './attachments.css';

/** The card shown while files are dragged over the window. */
export function DropOverlay({ active }: { active: boolean }) {
  if (!active) return null;
  return (
    <div className="drop-overlay" aria-hidden="true">
      <div className="drop-card">
        <div className="drop-icon">❀</div>
        <div className="drop-title">Drop files to attach</div>
        <div className="drop-hint">images, or Markdown / text documents</div>
      </div>
    </div>
  );
}
