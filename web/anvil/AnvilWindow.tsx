import { useEffect, useState } from 'react';
import { Md, ModelImage } from '../ui/markdown';
import { anvilImageSource, openAnvilChannel, readAnvilMessage, readStoredAnvilState, type AnvilMessage } from './anvil-link';
import { ANVIL_CELLS, ANVIL_UNBUILT_NOTES, type AnvilPanel, type AnvilState } from './anvil-rules';
import './anvil.css';

function PanelBody({ panel }: { panel: AnvilPanel }) {
  const unbuilt = ANVIL_UNBUILT_NOTES[panel.type];
  if (unbuilt) {
    return (
      <div className="anvil-unbuilt">
        <strong>{panel.type}</strong>
        <p>{unbuilt}</p>
      </div>
    );
  }
  if (panel.type === 'image') {
    const src = anvilImageSource(panel.body);
    if (!panel.body?.trim()) return <p className="anvil-empty">No image was sent with this panel.</p>;
    if (!src) return <p className="anvil-empty">Only https and inline images are shown.</p>;
    return <ModelImage className="anvil-image" src={src} alt={panel.title ?? ''} />;
  }
  if (panel.type === 'note') return <pre className="anvil-note">{panel.body ?? ''}</pre>;
  if (panel.type === 'artifact' && !panel.body?.trim()) return <p className="anvil-empty">That artifact could not be found, or is empty.</p>;
  return <Md text={panel.body ?? ''} />;
}

function Panel({ panel, onClose }: { panel: AnvilPanel; onClose: () => void }) {
  return (
    <section
      className="anvil-panel"
      data-panel={panel.id}
      style={{ gridColumn: `${panel.x + 1} / span ${panel.w}`, gridRow: `${panel.y + 1} / span ${panel.h}` }}
    >
      <header className="anvil-panel-head">
        <span className="anvil-cells" title={`Cells ${panel.cells.join(', ')}`}>
          {panel.cells.join('·')}
        </span>
        <span className="anvil-title">{panel.title ?? panel.id}</span>
        {panel.meta && <span className="anvil-meta">{panel.meta}</span>}
        <button type="button" className="anvil-close" title="Remove this panel" onClick={onClose}>
          <span aria-hidden="true">✕</span>
        </button>
      </header>
      <div className="anvil-body">
        <PanelBody panel={panel} />
      </div>
    </section>
  );
}

export default function AnvilWindow() {
  const [state, setState] = useState<AnvilState>(() => readStoredAnvilState());
  const [channel] = useState(() => openAnvilChannel());

  useEffect(() => {
    if (!channel) return;
    const post = (message: AnvilMessage) => channel.postMessage(message);
    const onMessage = (event: MessageEvent) => {
      const message = readAnvilMessage(event.data);
      if (message?.kind === 'state') setState((shown) => (message.state.rev >= shown.rev ? message.state : shown));
    };
    // "bye" on leaving the page, not on hiding it: a minimised Anvil is still open.
    const leave = () => post({ kind: 'bye' });
    channel.addEventListener('message', onMessage);
    window.addEventListener('pagehide', leave);
    post({ kind: 'hello' });
    return () => {
      leave();
      window.removeEventListener('pagehide', leave);
      channel.removeEventListener('message', onMessage);
    };
  }, [channel]);

  const occupied = new Set(state.panels.flatMap((p) => p.cells));
  const free = Array.from({ length: ANVIL_CELLS }, (_, i) => i + 1).filter((c) => !occupied.has(c));
  const count = state.panels.length;

  return (
    <main className="anvil" data-view="anvil">
      <header className="anvil-bar">
        <span className="anvil-name">Anvil</span>
        <span aria-hidden="true">◆</span>
        {state.chatTitle && <span className="anvil-driver">driven by {state.chatTitle}</span>}
        <span className="anvil-count">
          {occupied.size}/9 cells · {count} {count === 1 ? 'panel' : 'panels'}
        </span>
      </header>
      <div className="anvil-grid">
        {free.map((cell) => (
          <div
            key={`free-${cell}`}
            className="anvil-free"
            style={{ gridColumn: ((cell - 1) % 3) + 1, gridRow: Math.floor((cell - 1) / 3) + 1 }}
          >
            {cell}
          </div>
        ))}
        {state.panels.map((panel) => (
          <Panel key={panel.id} panel={panel} onClose={() => channel?.postMessage({ kind: 'close', id: panel.id } satisfies AnvilMessage)} />
        ))}
        {count === 0 && (
          <p className="anvil-hint">
            Nothing on the Anvil yet. Ask the chat in the main window to put something here — it can address any of the nine cells by number.
          </p>
        )}
      </div>
    </main>
  );
}
