// The two drag types that move documents between the artifacts panel, the
// artifacts page and the sidebar's chat rows. A drag that started in this
// window is also recognised by its source id, because some drop targets only
// see the types (never the data) while the pointer hovers.

export const ARTIFACT_DRAG = 'application/x-pellin-artifact';
export const SHELF_DRAG = 'application/x-pellin-shelf';

type Drag = Pick<DragEvent, 'dataTransfer'>;

/** A chat artifact leaves by copy (a chat row) or move (a container, the shelf). */
export function startArtifactDrag(e: Drag, id: string): void {
  e.dataTransfer?.setData(ARTIFACT_DRAG, id);
  e.dataTransfer?.setData('text/plain', id);
  if (e.dataTransfer) e.dataTransfer.effectAllowed = 'copyMove';
}

/** A Library document is linked, never moved. */
export function startShelfDrag(e: Drag, id: string): void {
  e.dataTransfer?.setData(SHELF_DRAG, id);
  e.dataTransfer?.setData('text/plain', id);
  if (e.dataTransfer) e.dataTransfer.effectAllowed = 'link';
}

const carries = (e: Drag, type: string) => Array.from(e.dataTransfer?.types ?? []).includes(type);

export const carriesArtifact = (e: Drag, localId?: string) => carries(e, ARTIFACT_DRAG) || !!localId;
export const carriesShelf = (e: Drag, localId?: string) => carries(e, SHELF_DRAG) || !!localId;

/** The dropped id: the drag's data, else the drag that started in this window. */
export const droppedArtifact = (e: Drag, localId?: string) => e.dataTransfer?.getData(ARTIFACT_DRAG) || localId || undefined;
export const droppedShelf = (e: Drag, localId?: string) => e.dataTransfer?.getData(SHELF_DRAG) || localId || undefined;
