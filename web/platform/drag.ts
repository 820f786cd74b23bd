// Dragging files out of a window. Call from the page's dragstart handler
// (after preventDefault), while the pointer is still down.

import { invokeNative } from './bridge';

/** Resolves when the drag is over. `icon` is an image file shown under the pointer. */
export const startDrag = (paths: string[], icon: string) =>
  invokeNative<'dropped' | 'cancelled'>('plugin:drag|start_drag', { items: paths, icon });
