// Where a row or account menu goes: under its opener's right edge, above it
// when there is no room below, kept 8 px inside the window.
import { useLayoutEffect, useState, type RefObject } from 'react';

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

/** The opener's rectangle a menu hangs from. */
export function anchorOf(el: Element): MenuAnchor {
  const r = el.getBoundingClientRect();
  return { right: r.right, bottom: r.bottom, top: r.top };
}

/**
 * Where the menu in `ref` goes for `anchor`: null until it is measured (keep it
 * invisible meanwhile), then placed again whenever its size changes.
 */
export function useMenuPlacement(ref: RefObject<HTMLElement | null>, anchor: MenuAnchor | null) {
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    setPosition(null);
    if (!el || !anchor) return;
    const place = () =>
      setPosition(placeMenu(anchor, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }));
    place();
    const observer = new ResizeObserver(place);
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref, anchor]);
  return position;
}
