// The drag data types shared by the artifacts panel, the artifacts page and the sidebar.

/** A chat artifact's id; copied or moved. */
export const ARTIFACT_DRAG_TYPE = 'application/x-pellin-artifact';
/** A Library document's id; linked. */
export const SHELF_DRAG_TYPE = 'application/x-pellin-shelf';
