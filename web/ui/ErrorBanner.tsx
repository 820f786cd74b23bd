import { useEffect, useLayoutEffect, useState, useSyncExternalStore } from 'react';
import { copyText } from '../platform/clipboard';
import { registeredSlots } from '../store/slots';
import type { FrameStore } from '../store/frame-store';
import { useQuietFrame } from '../store/use-frame';

// The error bar belongs in the composer's bar stack; views without a composer show it at the top of the main area.
let stackBars = 0;
const stackListeners = new Set<() => void>();
const stackChanged = () => stackListeners.forEach((l) => l());
const watchStack = (l: () => void) => {
  stackListeners.add(l);
  return () => void stackListeners.delete(l);
};

/** `inStack`: this one is the composer's; otherwise it shows only while no composer's is mounted. */
export function ErrorBanner({ store, inStack = false }: { store: FrameStore; inStack?: boolean }) {
  const { appError } = useQuietFrame(store);
  const [copied, setCopied] = useState(false);
  const stacked = useSyncExternalStore(watchStack, () => stackBars > 0);
  useEffect(() => setCopied(false), [appError]);
  useLayoutEffect(() => {
    if (!inStack) return;
    stackBars += 1;
    stackChanged();
    return () => {
      stackBars -= 1;
      stackChanged();
    };
  }, [inStack]);
  if (!appError || (!inStack && stacked)) return null;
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
