// Files dragged onto the window or pasted into the message box.

import { useEffect, useRef, useState } from 'react';

/** The files among the clipboard's items. */
export function pastedFiles(event: { clipboardData: DataTransfer | null }): File[] {
  const items = event.clipboardData?.items;
  if (!items) return [];
  return [...items].filter((i) => i.kind === 'file').map((i) => i.getAsFile()).filter((f): f is File => f !== null);
}

/** A drag counts when it carries files or says nothing about its data. */
export const carriesFiles = (types: readonly string[]) => types.length === 0 || types.includes('Files');

/**
 * Handlers for a drop target; a counter of nested enters and leaves keeps the
 * flag steady while the pointer crosses child elements.
 */
export function fileDropTarget(onFiles: (files: File[]) => void, setOver: (over: boolean) => void) {
  let depth = 0;
  const types = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])];
  return {
    dragenter(e: DragEvent) {
      if (!carriesFiles(types(e))) return;
      e.preventDefault();
      depth += 1;
      setOver(true);
    },
    dragover(e: DragEvent) {
      e.preventDefault();
    },
    dragleave(e: DragEvent) {
      if (!carriesFiles(types(e))) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) setOver(false);
    },
    drop(e: DragEvent) {
      e.preventDefault();
      depth = 0;
      setOver(false);
      const files = [...(e.dataTransfer?.files ?? [])];
      if (files.length) onFiles(files);
    },
  };
}

/** Drops anywhere on the window hand their files over; answers whether files are being dragged over it. */
export function useWindowFileDrop(onFiles: (files: File[]) => void): boolean {
  const [over, setOver] = useState(false);
  const current = useRef(onFiles);
  current.current = onFiles;
  useEffect(() => {
    const handlers = fileDropTarget((files) => current.current(files), setOver);
    const entries = Object.entries(handlers) as [keyof typeof handlers, (e: DragEvent) => void][];
    for (const [name, fn] of entries) window.addEventListener(name, fn);
    return () => {
      for (const [name, fn] of entries) window.removeEventListener(name, fn);
    };
  }, []);
  return over;
}
