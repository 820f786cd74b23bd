// Drags between the artifacts page's zones and the sidebar's Artifacts rail.
// The page remembers what it started dragging, for web views that show only
// the types (or nothing) until the drop.

import type { DragEvent } from 'react';
import type { FrameStore } from '../store/frame-store';
import { ARTIFACT_DRAG, carriesArtifact, carriesShelf, droppedArtifact, droppedShelf, startShelfDrag } from '../ui/drag-data';

export type DragKind = 'shelf' | 'artifact';

const EFFECTS: Record<DragKind, 'link' | 'move'> = { shelf: 'link', artifact: 'move' };

const remembered = (store: FrameStore, kind: DragKind) => {
  const drag = store.state.artifactsPage.drag;
  return kind === 'shelf' ? drag?.shelfId : drag?.artifactId;
};

/** The handlers of a draggable row carrying one id: shelf documents link, a chat's own artifacts move. */
export function dragSource(store: FrameStore, kind: DragKind, id: string, chatId?: string) {
  return {
    draggable: true,
    onDragStart(e: DragEvent) {
      if (kind === 'shelf') startShelfDrag(e, id);
      else {
        e.dataTransfer.setData(ARTIFACT_DRAG, id);
        e.dataTransfer.effectAllowed = 'move';
      }
      store.patchArtifactsPage({ drag: kind === 'shelf' ? { shelfId: id } : { artifactId: id, chatId } });
    },
    onDragEnd() {
      store.patchArtifactsPage({ drag: undefined, dropTarget: undefined });
    },
  };
}

/** The handlers of a drop target named `target` that takes one kind of id. */
export function dropTarget(store: FrameStore, kind: DragKind, target: string, onDrop: (id: string) => void) {
  const carries = kind === 'shelf' ? carriesShelf : carriesArtifact;
  const dropped = kind === 'shelf' ? droppedShelf : droppedArtifact;
  return {
    onDragOver(e: DragEvent) {
      if (!carries(e, remembered(store, kind))) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = EFFECTS[kind];
      if (store.state.artifactsPage.dropTarget !== target) store.patchArtifactsPage({ dropTarget: target });
    },
    onDragLeave() {
      if (store.state.artifactsPage.dropTarget === target) store.patchArtifactsPage({ dropTarget: undefined });
    },
    onDrop(e: DragEvent) {
      const id = dropped(e, remembered(store, kind));
      store.patchArtifactsPage({ drag: undefined, dropTarget: undefined });
      if (!id) return;
      e.preventDefault();
      onDrop(id);
    },
  };
}
