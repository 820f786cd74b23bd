import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { placeMenu, type MenuAnchor } from '../store/menu-placement';

export const ACCOUNT_MENU_ID = '__account__';

export function anchorOf(el: Element): MenuAnchor {
  const r = el.getBoundingClientRect();
  return { right: r.right, bottom: r.bottom, top: r.top };
}

/** A row menu: invisible until placed, placed again whenever its size changes, over a backdrop that closes it. */
export function PlacedMenu({ anchor, onClose, className, label, children }: {
  anchor: MenuAnchor;
  onClose(): void;
  className?: string;
  label: string;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);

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
        role="menu"
        aria-label={label}
        className={`row-menu ${className ?? ''}`}
        style={{ left: position?.left ?? 0, top: position?.top ?? 0, visibility: position ? 'visible' : 'hidden' }}
      >
        {children}
      </div>
    </div>
  );
}
