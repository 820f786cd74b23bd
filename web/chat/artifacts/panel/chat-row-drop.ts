// A sidebar chat row as a drop target: an artifact dragged from the panel or
// the artifacts page is copied into that chat.

import type { DragEvent } from 'react';
import type { FrameStore } from '../../../app/state/frame-store';
import { carriesArtifact, droppedArtifact } from './drag-data';
import { panelActionsOf } from './panel-actions';

const MOVE_ONLY = ['move', 'linkMove'];

export function chatRowArtifactDrop(store: FrameStore, chatId: string) {
  const local = () => store.state.artifactPanel.drag?.artifactId ?? store.state.artifactsPage.drag?.artifactId;
  return {
    onDragOver(e: DragEvent) {
      if (!carriesArtifact(e, local())) return;
      e.preventDefault();
      // A drag that only allows moving (the artifacts page's) would be refused under "copy".
      if (e.dataTransfer) e.dataTransfer.dropEffect = MOVE_ONLY.includes(e.dataTransfer.effectAllowed) ? 'move' : 'copy';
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
