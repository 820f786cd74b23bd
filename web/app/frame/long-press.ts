// A touch held still for 450 ms opens a row's menu.

export const LONG_PRESS_MS = 450;
const SLOP = 10;

export function createLongPress(onPress: (target: Element) => void) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let origin: { x: number; y: number } | null = null;
  let fired = false;
  const cancel = () => {
    clearTimeout(timer);
    origin = null;
  };
  return {
    onTouchStart(e: React.TouchEvent) {
      fired = false;
      if (e.touches.length !== 1) return cancel();
      const t = e.touches[0];
      origin = { x: t.clientX, y: t.clientY };
      const target = e.currentTarget;
      timer = setTimeout(() => {
        fired = true;
        navigator.vibrate?.(10);
        onPress(target);
      }, LONG_PRESS_MS);
    },
    onTouchMove(e: React.TouchEvent) {
      const t = e.touches[0];
      if (origin && t && (Math.abs(t.clientX - origin.x) > SLOP || Math.abs(t.clientY - origin.y) > SLOP)) cancel();
    },
    onTouchEnd: cancel,
    onContextMenu(e: React.MouseEvent) {
      if (fired) e.preventDefault();
    },
    /** A click right after the press opened the menu is not a click on the row. */
    consumeFired(): boolean {
      const was = fired;
      fired = false;
      return was;
    },
  };
}
