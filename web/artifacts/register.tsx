import { registeredPanels } from '../ui/panels';
import { registeredRowDrop } from '../store/slots';
import type { FrameStore } from '../store/frame-store';
import { anvilHostOf } from '../anvil/anvil-host';
import { chatRoadOf, windowChatOf } from '../chat/generation/window-road';
import { artifactsOf } from '../storage/artifact-rules';
import { ArtifactPanelViews } from './ArtifactPanelViews';
import { chatRowArtifactDrop, draggingArtifact, rowDropKey } from './chat-row-drop';

/** The "artifacts" side panel, and the main window's end of the Anvil channel, opened once per window. */
export function registerArtifactPanel(store: FrameStore): void {
  const anvil = anvilHostOf(store);
  registeredPanels.artifacts = {
    title: () => 'Artifacts',
    badge: ({ chat }) => {
      const enabled = artifactsOf(chat?.artifacts).filter((a) => !a.disabled).length;
      return enabled ? String(enabled) : '';
    },
    content: ({ chat }) => (
      <ArtifactPanelViews store={store} chat={chat} anvil={anvil} tools={{ documents: windowChatOf(store)?.documents, librarian: chatRoadOf(store)?.librarian }} />
    ),
  };
}

/** The sidebar's chat rows take an artifact dropped on them. */
export function registerChatRowDrop(): void {
  registeredRowDrop.drop = {
    dragging: draggingArtifact,
    hot: (store, chatId) => store.state.artifactPanel.dropTarget === rowDropKey(chatId),
    handlers: chatRowArtifactDrop,
  };
}
