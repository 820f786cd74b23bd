import type { PendingAttachments as Pending } from './composer-state';

/** The row of pending images and documents above the composer. */
export function PendingAttachments({ pending, onRemoveImage, onRemoveDoc }: { pending: Pending; onRemoveImage(i: number): void; onRemoveDoc(i: number): void }) {
  if (!pending.images.length && !pending.docs.length) return null;
  return (
    <div className="pending-attachments">
      {pending.images.map((src, i) => (
        <div key={`i${i}`} className="pending-thumb">
          <img src={src} alt={`Attached image ${i + 1}`} />
          <button type="button" title="Remove" aria-label="Remove" onClick={() => onRemoveImage(i)}>
            ✕
          </button>
        </div>
      ))}
      {pending.docs.map((d, i) => (
        <div key={`d${i}`} className="pending-doc">
          <span title={d.name}>📄 {d.name}</span>
          <button type="button" title="Remove" aria-label="Remove" onClick={() => onRemoveDoc(i)}>
            ✕
          </button>
        </div>
      ))}
    </div>
  );
}
