// Drags between the artifacts page's zones and the sidebar's Artifacts rail.
// The page also remembers what it started dragging, for web views that hide
// custom data types until the drop.

import type { DragEvent } from 'react';
import type { FrameStore } from '../app/state/frame-store';
import { ARTIFACT_DRAG_TYPE, SHELF_DRAG_TYPE } from '../chat/artifacts/panel/drag-data';

export type DragKind = 'shelf' | 'artifact';

const TYPES: Record<DragKind, string> = { shelf: SHELF_DRAG_TYPE, artifact: ARTIFACT_DRAG_TYPE };
const EFFECTS: Record<DragKind, 'link' | 'move'> = { shelf: 'link', artifact: 'move' };

const remembered = (store: FrameStore, kind: DragKind) => {
  const drag = store.state.artifactsPage.drag;
  return kind === 'shelf' ? drag?.shelfId : drag?.artifactId;
};

/** The handlers of a draggable row carrying one id. */
export function dragSource(store: FrameStore, kind: DragKind, id: string, chatId?: string) {
  return {
    draggable: true,
    onDragStart(e: DragEvent) {
      e.dataTransfer.setData(TYPES[kind], id);
      e.dataTransfer.effectAllowed = EFFECTS[kind];
      store.patchArtifactsPage({ drag: kind === 'shelf' ? { shelfId: id } : { artifactId: id, chatId } });
    },
    onDragEnd() {
      store.patchArtifactsPage({ drag: undefined, dropTarget: undefined });
    },
  };
}

/** The handlers of a drop target named `target` that takes one kind of id. */
export function dropTarget(store: FrameStore, kind: DragKind, target: string, onDrop: (id: string) => void) {
  const carries = (e: DragEvent) => Array.from(e.dataTransfer.types).includes(TYPES[kind]) || remembered(store, kind) !== undefined;
  return {
    onDragOver(e: DragEvent) {
      if (!carries(e)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = EFFECTS[kind];
      if (store.state.artifactsPage.dropTarget !== target) store.patchArtifactsPage({ dropTarget: target });
    },
    onDragLeave() {
      if (store.state.artifactsPage.dropTarget === target) store.patchArtifactsPage({ dropTarget: undefined });
    },
    onDrop(e: DragEvent) {
      const id = e.dataTransfer.getData(TYPES[kind]) || remembered(store, kind);
      store.patchArtifactsPage({ drag: undefined, dropTarget: undefined });
      if (!id) return;
      e.preventDefault();
      onDrop(id);
    },
  };
}
