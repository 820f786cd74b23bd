import { isNativeShell } from '../platform/bridge';

// The main window's frame. Until the frame lands this bare frame says so.
export default function App() {
  return (
    <main className="bare-frame" data-view="app">
      <h1>Lumaro Quarn</h1>
      <p>The main window's frame is not built yet.</p>
      <p data-testid="shell-mode">{isNativeShell() ? 'Desktop app' : 'Browser'}</p>
    </main>
  );
}
