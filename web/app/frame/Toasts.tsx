import { useEffect, useState } from 'react';
import { copyText } from '../../platform/clipboard';
import { registeredSlots } from '../../store/slots';
import type { FrameStore } from '../../store/frame-store';
import { useFrame } from '../../store/use-frame';

/** The quick-undo toast takes the notice toast's place while it is offered. */
export function Toasts({ store }: { store: FrameStore }) {
  const state = useFrame(store);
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

export function ErrorBanner({ store }: { store: FrameStore }) {
  const { appError } = useFrame(store);
  const [copied, setCopied] = useState(false);
  useEffect(() => setCopied(false), [appError]);
  if (!appError) return null;
  return (
    <div className="error-bar" role="alert">
      <span className="error-text">{appError}</span>
      <button type="button" title="Copy the complete error message" onClick={() => void copyText(appError).then(setCopied)}>
        {copied ? 'Copied' : 'Copy error'}
      </button>
      {registeredSlots.errorActions?.({ store, chat: store.activeChat() })}
      <button type="button" title="Dismiss this error" onClick={() => store.showError(null)}>
        Dismiss
      </button>
    </div>
  );
}
