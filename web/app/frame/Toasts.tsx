import type { FrameStore } from '../../store/frame-store';
import { useQuietFrame } from '../../store/use-frame';

/** The quick-undo toast takes the notice toast's place while it is offered. */
export function Toasts({ store }: { store: FrameStore }) {
  const state = useQuietFrame(store);
  if (state.quickUndo)
    return (
      <div className="toast" role="status">
        <span>{state.quickUndo.label}</span>
        <button type="button" onClick={() => void store.undoQuickChange()}>
          Undo
        </button>
        <button type="button" aria-label="Dismiss undo" onClick={store.dismissUndo}>
          ×
        </button>
      </div>
    );
  if (!state.notice) return null;
  return (
    <div className="toast cloud-toast" role="status">
      {state.notice}
    </div>
  );
}
