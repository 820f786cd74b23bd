import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { placeMenu, type MenuAnchor } from '../store/menu-placement';
import { roveFocus, tabStops, useLayerFocus } from './focus';

export const ACCOUNT_MENU_ID = '__account__';

export function anchorOf(el: Element): MenuAnchor {
  const r = el.getBoundingClientRect();
  return { right: r.right, bottom: r.bottom, top: r.top };
}

/**
 * A row menu: invisible until placed, placed again whenever its size changes,
 * over a backdrop that closes it. It takes the focus, the arrow keys move
 * through its controls, and Escape or leaving it closes it. A menu of
 * `menuitem`s only is a `menu`; one that also shows details or fields is a
 * plain `group`.
 */
export function PlacedMenu({ anchor, onClose, className, label, role = 'menu', children }: {
  anchor: MenuAnchor;
  onClose(): void;
  className?: string;
  label: string;
  role?: 'menu' | 'group';
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  // Hidden until placed, the menu cannot take the focus before then.
  useLayerFocus(ref, { open: position !== null, onEscape: onClose, onLeave: onClose });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const place = () =>
      setPosition(placeMenu(anchor, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }));
    place();
    const observer = new ResizeObserver(place);
    observer.observe(el);
    return () => observer.disconnect();
  }, [anchor]);

  return (
    // Clicks stay inside the menu: its opener's row must not take them.
    <div onClick={(e) => e.stopPropagation()}>
      <div className="menu-backdrop" onClick={onClose} />
      <div
        ref={ref}
        role={role}
        aria-label={label}
        // A select keeps its own arrow keys.
        onKeyDown={(e) => ref.current && !(e.target instanceof HTMLSelectElement) && roveFocus(e, tabStops(ref.current))}
        className={`row-menu ${className ?? ''}`}
        style={{ left: position?.left ?? 0, top: position?.top ?? 0, visibility: position ? 'visible' : 'hidden' }}
      >
        {children}
      </div>
    </div>
  );
}
