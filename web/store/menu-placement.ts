// Where a row or account menu goes: under its opener's right edge, above it
// when there is no room below, kept 8 px inside the window.

export interface MenuAnchor {
  right: number;
  bottom: number;
  top: number;
}

const MARGIN = 8;

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high));

export function placeMenu(
  anchor: MenuAnchor,
  menu: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  const left = clamp(anchor.right - menu.width, MARGIN, window.width - menu.width - MARGIN);
  let top = anchor.bottom + 2;
  if (top + menu.height > window.height - MARGIN) top = anchor.top - menu.height - 2;
  // The lower bound wins when the menu is taller than the window.
  top = Math.max(MARGIN, Math.min(top, window.height - menu.height - MARGIN));
  return { left, top };
}
