import { useRef, type ReactNode } from 'react';
import { useMenuPlacement, type MenuAnchor } from '../common/menu-placement';
import { roveFocus, tabStops, useLayerFocus } from './focus';

export { anchorOf } from '../common/menu-placement';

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
  const position = useMenuPlacement(ref, anchor);
  // Hidden until placed, the menu cannot take the focus before then.
  useLayerFocus(ref, { open: position !== null, onEscape: onClose, onLeave: onClose });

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
