import type { FrameStore } from '../store/frame-store';
import type { ArtifactPanelView } from '../store/artifact-views';
import type { AnvilHost } from '../anvil/anvil-host';
import { registeredPanels } from '../ui/panels';
import type { Conversation } from '../storage/records';
import { artifactsOf } from '../storage/artifact-rules';
import { ArtifactsPanel } from './ArtifactsPanel';
import { LibrarianView } from './LibrarianView';
import { PanelToolsContext, type PanelTools } from '../chat/artifacts/panel-tools';

const ADVANCED_TITLE = 'Librarian — the subsystem that files every artifact write: its model, in-flight writes, and the full ledger';

interface Props {
  store: FrameStore;
  chat: Conversation | undefined;
  anvil: AnvilHost;
  tools: PanelTools;
}

const countText = (n: number | string | undefined) => (n ? ` ${n}` : '');

/**
 * The artifacts side panel: the switch between the artifacts, the chat's images
 * (the Images panel's own content, once the image work is registered) and the
 * librarian, over the chosen view.
 */
export function ArtifactPanelViews({ store, chat, anvil, tools }: Props) {
  const view = store.state.artifactPanel.view;
  const show = (next: ArtifactPanelView) => store.patchArtifactPanel({ view: next });
  const enabled = artifactsOf(chat?.artifacts).filter((a) => !a.disabled).length;
  const images = registeredPanels.images;
  const tab = (name: ArtifactPanelView, label: string) => (
    <button type="button" className={view === name ? 'active' : ''} aria-pressed={view === name} onClick={() => show(name)}>
      {label}
    </button>
  );
  return (
    <PanelToolsContext.Provider value={tools}>
      <div className="artifact-views">
        <div className="artifact-view-switch">
          {tab('artifacts', `Artifacts${countText(enabled)}`)}
          {images && tab('images', `Images${countText(images.badge?.({ store, chat }))}`)}
          <span className="artifact-view-spacer" />
          <button
            type="button"
            className={view === 'advanced' ? 'active' : ''}
            aria-pressed={view === 'advanced'}
            title={ADVANCED_TITLE}
            onClick={() => show(view === 'advanced' ? 'artifacts' : 'advanced')}
          >
            ⚙ Advanced
          </button>
        </div>
        {view === 'artifacts' && <ArtifactsPanel store={store} chat={chat} anvil={anvil} />}
        {view === 'images' && images?.content({ store, chat })}
        {view === 'advanced' && <LibrarianView store={store} chat={chat} />}
      </div>
    </PanelToolsContext.Provider>
  );
}
