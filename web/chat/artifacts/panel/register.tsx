import { registeredPanels } from '../../../app/frame/panels';
import type { FrameStore } from '../../../app/state/frame-store';
import { createAnvilHost } from '../../../anvil/anvil-host';
import { artifactsOf } from '../records';
import { ArtifactsPanel } from './ArtifactsPanel';

/** The "artifacts" side panel, and the main window's end of the Anvil channel, opened once per window. */
export function registerArtifactPanel(store: FrameStore): void {
  const anvil = createAnvilHost({
    chatTitle: () => store.activeChat()?.title || undefined,
    showError: (text) => store.showError(text),
  });
  registeredPanels.artifacts = {
    title: () => 'Artifacts',
    badge: ({ chat }) => {
      const enabled = artifactsOf(chat?.artifacts).filter((a) => !a.disabled).length;
      return enabled ? String(enabled) : '';
    },
    content: ({ chat }) => <ArtifactsPanel store={store} chat={chat} anvil={anvil} />,
  };
}
