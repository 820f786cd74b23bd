import { registeredPanels } from '../../../app/frame/panels';
import type { FrameStore } from '../../../app/state/frame-store';
import { anvilHostOf } from '../../../anvil/anvil-host';
import { artifactsOf } from '../records';
import { ArtifactsPanel } from './ArtifactsPanel';

/** The "artifacts" side panel, and the main window's end of the Anvil channel, opened once per window. */
export function registerArtifactPanel(store: FrameStore): void {
  const anvil = anvilHostOf(store);
  registeredPanels.artifacts = {
    title: () => 'Artifacts',
    badge: ({ chat }) => {
      const enabled = artifactsOf(chat?.artifacts).filter((a) => !a.disabled).length;
      return enabled ? String(enabled) : '';
    },
    content: ({ chat }) => <ArtifactsPanel store={store} chat={chat} anvil={anvil} />,
  };
}
