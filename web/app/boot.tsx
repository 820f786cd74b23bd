import { Component, type ErrorInfo, type ReactNode } from 'react';

/** Clears what a stale deploy could have left and reloads past any cache. */
export async function clearCacheAndReload(): Promise<void> {
  try {
    const registrations = (await navigator.serviceWorker?.getRegistrations()) ?? [];
    await Promise.all(registrations.map((r) => r.unregister()));
  } catch {
    // the next step still runs
  }
  try {
    if (typeof caches !== 'undefined') {
      const keys = await caches.keys();
      await Promise.all(keys.map((k) => caches.delete(k)));
    }
  } catch {
    // the reload still runs
  }
  const url = new URL(window.location.href);
  url.searchParams.set('_cb', String(Date.now()));
  window.location.replace(url.toString());
}

function errorMessage(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (error && typeof error === 'object' && 'message' in error && (error as { message: unknown }).message) {
    return String((error as { message: unknown }).message);
  }
  return String(error);
}

interface BoundaryState {
  error: unknown;
  failed: boolean;
}

export class BootErrorBoundary extends Component<{ children: ReactNode }, BoundaryState> {
  state: BoundaryState = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Lumaro Quarn failed to start', error, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="boot-error">
        <h1>Lumaro Quarn didn’t start</h1>
        <p className="boot-error-lead">Nothing is lost — your chats live on this device and in your account.</p>
        <pre className="boot-error-detail">{errorMessage(this.state.error)}</pre>
        <button type="button" className="boot-error-reload" onClick={() => void clearCacheAndReload()}>
          Clear cache and reload
        </button>
      </div>
    );
  }
}

export function BootLoadingNotice() {
  return (
    <div className="boot-loading">
      <div className="boot-loading-late">
        <div className="boot-loading-title">Still loading…</div>
        <div>This is taking longer than it should. If nothing appears, close this window and open it again.</div>
      </div>
    </div>
  );
}
