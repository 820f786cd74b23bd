import { StrictMode, Suspense, lazy, type ComponentType } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/main.css';
import './styles/symbols/symbols.css';
import { BootErrorBoundary, BootLoadingNotice } from './app/boot';
import { isSidekickPath, routeDocument, type EntryView } from './app/route';
import { isNativeShell } from './platform/bridge';

// Each view is fetched only when chosen, with the styles and modules it needs.
const views: Record<EntryView, () => Promise<{ default: ComponentType }>> = {
  'email-verified': () => import('./account/EmailVerified'),
  demo: () => import('./demo/DemoApp'),
  anvil: () => import('./anvil/AnvilWindow'),
  'shot-preview': () => import('./sidekick/ShotPreviewWindow'),
  sidekick: () => import('./sidekick/SidekickWindow'),
  app: () => import('./app/App'),
};

if (isSidekickPath(window.location.pathname)) {
  try {
    void window.__LQ_NATIVE__?.invoke('sidekick_log_line', { line: 'main module executed' }).catch(() => {});
  } catch {
    // the beacon is best effort
  }
}

// The chosen view starts loading as the entry runs, not when React first renders.
// A document preloads only the entry's own modules: the same page serves the
// demo and the main window, so naming the main window's chunks in it would load
// them for the demo too.
const entryView = routeDocument(window.location, isNativeShell());
const loading = views[entryView]();
const EntryViewComponent = lazy(() => loading);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <BootErrorBoundary>
      <Suspense fallback={<BootLoadingNotice />}>
        <EntryViewComponent />
      </Suspense>
    </BootErrorBoundary>
  </StrictMode>,
);

if (!isNativeShell() && 'serviceWorker' in navigator) {
  window.addEventListener('load', () => {
    navigator.serviceWorker.register('/sw.js').catch((error) => console.warn('SW register failed', error));
  });
}
