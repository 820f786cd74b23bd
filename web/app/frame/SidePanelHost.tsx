import { useRef } from 'react';
import type { FrameStore } from '../../store/frame-store';
import { useQuietFrame } from '../../store/use-frame';
import { useLayerFocus } from '../../ui/focus';
import { PANEL_TITLES, type PanelEntry, type PanelRegistry } from '../../ui/panels';
import type { SidePanel } from '../../store/views';

export function SidePanelHost({ store, panels }: { store: FrameStore; panels: PanelRegistry }) {
  const state = useQuietFrame(store);
  const panel = state.sidePanel;
  const entry = panel ? panels[panel] : undefined;
  if (!panel || !entry || (panel === 'files' && !store.activeChat())) return null;
  // A panel of another kind is a new layer: it takes the focus again.
  return <OpenPanel key={panel} store={store} panel={panel} entry={entry} />;
}

function OpenPanel({ store, panel, entry }: { store: FrameStore; panel: SidePanel; entry: PanelEntry }) {
  const ref = useRef<HTMLElement>(null);
  const close = () => store.setSidePanel(null);
  // The panel itself takes the focus, so the next Tab reaches its content and Escape closes it.
  useLayerFocus(ref, { onEscape: close, initial: () => ref.current });
  return (
    <>
      <div className="side-backdrop" onClick={close} />
      <aside ref={ref} className="side-panel" data-panel={panel} aria-label={PANEL_TITLES[panel]}>
        <header className="side-panel-head">
          <span />
          <h2>{PANEL_TITLES[panel]}</h2>
          <button type="button" title="Close panel" aria-label="Close panel" onClick={close}>
            ✕
          </button>
        </header>
        <div className="side-panel-body">{entry.content({ store, chat: store.activeChat() })}</div>
      </aside>
    </>
  );
}
