import { useRef, type ReactNode } from 'react';
import { useMenuPlacement, type MenuAnchor } from '../common/menu-placement';

export { anchorOf } from '../common/menu-placement';

/** A row menu: invisible until placed, placed again whenever its size changes, over a backdrop that closes it. */
export function PlacedMenu({ anchor, onClose, className, label, children }: {
  anchor: MenuAnchor;
  onClose(): void;
  className?: string;
  label: string;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const position = useMenuPlacement(ref, anchor);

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
