// Drop targets of the panel's own lists (container headers, the "Ungrouped"
// head and drop row): they take an artifact drag with the move effect, outline
// themselves while hovered and move the artifact on drop.

import type { DragEvent } from 'react';
import type { FrameStore } from '../store/frame-store';
import { carriesArtifact, droppedArtifact } from '../ui/drag-data';

export function dropZone(store: FrameStore, key: string, onArtifact: (id: string) => void) {
  const local = () => store.state.artifactPanel.drag?.artifactId;
  const hovered = store.state.artifactPanel.dropTarget === key;
  return {
    hovered,
    handlers: {
      onDragOver(e: DragEvent) {
        if (!carriesArtifact(e, local())) return;
        e.preventDefault();
        if (e.dataTransfer) e.dataTransfer.dropEffect = 'move';
        if (store.state.artifactPanel.dropTarget !== key) store.patchArtifactPanel({ dropTarget: key });
      },
      onDragLeave() {
        if (store.state.artifactPanel.dropTarget === key) store.patchArtifactPanel({ dropTarget: undefined });
      },
      onDrop(e: DragEvent) {
        const id = droppedArtifact(e, local());
        store.patchArtifactPanel({ dropTarget: undefined, drag: undefined });
        if (!id) return;
        e.preventDefault();
        onArtifact(id);
      },
    },
  };
}
