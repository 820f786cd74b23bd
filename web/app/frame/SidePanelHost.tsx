import type { FrameStore } from '../../store/frame-store';
import { useQuietFrame } from '../../store/use-frame';
import { PANEL_TITLES, type PanelRegistry } from '../../ui/panels';

export function SidePanelHost({ store, panels }: { store: FrameStore; panels: PanelRegistry }) {
  const state = useQuietFrame(store);
  const panel = state.sidePanel;
  const chat = store.activeChat();
  const entry = panel ? panels[panel] : undefined;
  if (!panel || !entry || (panel === 'files' && !chat)) return null;
  return (
    <>
      <div className="side-backdrop" onClick={() => store.setSidePanel(null)} />
      <aside className="side-panel" aria-label={PANEL_TITLES[panel]}>
        <header className="side-panel-head">
          <span />
          <h2>{PANEL_TITLES[panel]}</h2>
          <button type="button" title="Close panel" aria-label="Close panel" onClick={() => store.setSidePanel(null)}>
            ✕
          </button>
        </header>
        <div className="side-panel-body">{entry.content({ store, chat })}</div>
      </aside>
    </>
  );
}
