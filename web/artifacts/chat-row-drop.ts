// A sidebar chat row as a drop target: an artifact dragged from the panel or
// the artifacts page is copied into that chat.

import type { DragEvent } from 'react';
import type { FrameStore } from '../store/frame-store';
import { carriesArtifact, droppedArtifact } from '../ui/drag-data';
import { panelActionsOf } from './panel-actions';

const MOVE_ONLY = ['move', 'linkMove'];

/** The panel's drop target while an artifact hovers over a chat row. */
export const rowDropKey = (chatId: string) => `chat-row:${chatId}`;

/** An artifact is being dragged in this window, from the panel or the artifacts page. */
export const draggingArtifact = (store: FrameStore) => Boolean(store.state.artifactPanel.drag?.artifactId ?? store.state.artifactsPage.drag?.artifactId);

export function chatRowArtifactDrop(store: FrameStore, chatId: string) {
  const local = () => store.state.artifactPanel.drag?.artifactId ?? store.state.artifactsPage.drag?.artifactId;
  const key = rowDropKey(chatId);
  return {
    onDragOver(e: DragEvent) {
      if (!carriesArtifact(e, local())) return;
      e.preventDefault();
      // A drag that only allows moving (the artifacts page's) would be refused under "copy".
      if (e.dataTransfer) e.dataTransfer.dropEffect = MOVE_ONLY.includes(e.dataTransfer.effectAllowed) ? 'move' : 'copy';
      if (store.state.artifactPanel.dropTarget !== key) store.patchArtifactPanel({ dropTarget: key });
    },
    onDragLeave(e: DragEvent) {
      // Moving onto a child of the row is not leaving it.
      const to = e.relatedTarget as Node | null;
      if (to && (e.currentTarget as Node).contains(to)) return;
      if (store.state.artifactPanel.dropTarget === key) store.patchArtifactPanel({ dropTarget: undefined });
    },
    onDrop(e: DragEvent) {
      const id = droppedArtifact(e, local());
      if (!id) return;
      e.preventDefault();
      store.patchArtifactPanel({ drag: undefined, dropTarget: undefined });
      void panelActionsOf(store).copyArtifactToChat(id, chatId);
    },
  };
}
