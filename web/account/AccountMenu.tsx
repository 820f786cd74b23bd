import { useLayoutEffect, useRef, useState, type FocusEvent, type KeyboardEvent, type ReactNode } from 'react';
import { anchorOf, useMenuPlacement, type MenuAnchor } from '../common/menu-placement';

interface Props {
  email: string;
  displayName?: string;
  onSettings(): void;
  onSwitchProfile(): void;
  onSignOut(): void;
  /** Opens the usage dialog; the entry shows `usageBadge`, when the frame offers one. */
  onUsage?(): void;
  usageBadge?: ReactNode;
  /** The install entry, shown only where installing is offered. */
  install?: ReactNode;
}

const itemsOf = (menu: HTMLElement | null) => [...(menu?.querySelectorAll<HTMLElement>('[role=menuitem]:not(:disabled)') ?? [])];

/** The keys that move through an open menu: the index they go to among `count` items from `at` (-1: none has the focus). */
function stepOf(key: string, at: number, count: number): number | undefined {
  if (key === 'ArrowDown') return (at + 1) % count;
  if (key === 'ArrowUp') return at <= 0 ? count - 1 : at - 1;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return undefined;
}

/** A name as the pill shows it: an address may wrap before its "@", so the domain comes whole on a line of its own. */
function pillName(name: string): ReactNode {
  const at = name.lastIndexOf('@');
  return at > 0 ? <>{name.slice(0, at)}<wbr />{name.slice(at)}</> : name;
}

/**
 * The account pill at the foot of the sidebar and its menu, placed where it
 * fits inside the window (above the pill when there is no room below). The
 * keyboard opens it and walks its entries; Escape, a press outside or the
 * focus leaving closes it.
 */
export function AccountMenu({ email, displayName, onSettings, onSwitchProfile, onSignOut, onUsage, usageBadge, install }: Props) {
  const [anchor, setAnchor] = useState<MenuAnchor | null>(null);
  // Which entry takes the focus once the menu is placed: the first, or the last after ArrowUp.
  const [focusEntry, setFocusEntry] = useState<'first' | 'last'>('first');
  const pill = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const position = useMenuPlacement(menu, anchor);

  useLayoutEffect(() => {
    if (!position) return;
    const items = itemsOf(menu.current);
    if (!items.some((i) => i === document.activeElement)) (focusEntry === 'first' ? items[0] : items.at(-1))?.focus();
  }, [position, focusEntry]);

  const open = (entry: 'first' | 'last') => {
    setFocusEntry(entry);
    if (pill.current) setAnchor(anchorOf(pill.current));
  };
  const close = (refocus: boolean) => {
    setAnchor(null);
    if (refocus) pill.current?.focus();
  };
  const onPillKey = (e: KeyboardEvent) => {
    if (anchor || (e.key !== 'ArrowDown' && e.key !== 'ArrowUp')) return;
    e.preventDefault();
    open(e.key === 'ArrowUp' ? 'last' : 'first');
  };
  const onMenuKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close(true);
      return;
    }
    const items = itemsOf(menu.current);
    const next = items.length ? stepOf(e.key, items.indexOf(document.activeElement as HTMLElement), items.length) : undefined;
    if (next === undefined) return;
    e.preventDefault();
    items[next].focus();
  };
  // Focus that moves elsewhere in the window closes the menu; the pill's own press toggles it instead.
  const onMenuBlur = (e: FocusEvent) => {
    const to = e.relatedTarget as Node | null;
    if (to && !menu.current?.contains(to) && to !== pill.current) close(false);
  };

  return (
    <div className="acct">
      <button
        ref={pill}
        type="button"
        className="account-pill"
        title={`Signed in as ${email}`}
        aria-haspopup="menu"
        aria-expanded={anchor !== null}
        onClick={() => (anchor ? close(false) : open('first'))}
        onKeyDown={onPillKey}
      >
        <span className="account-avatar">{email ? email[0].toUpperCase() : '?'}</span>
        <span className="account-name">{pillName(displayName?.trim() || email)}</span>
      </button>
      {anchor && (
        <>
          <div className="menu-backdrop" onClick={() => close(false)} />
          <div
            ref={menu}
            className="acct-menu"
            role="menu"
            aria-label="Account"
            style={{ left: position?.left ?? 0, top: position?.top ?? 0, visibility: position ? 'visible' : 'hidden' }}
            onKeyDown={onMenuKey}
            onBlur={onMenuBlur}
            // Choosing any entry, the frame's own among them, closes the menu.
            onClick={(e) => (e.target as Element).closest('[role=menuitem]') && close(false)}
          >
            <div className="acct-menu-heading">Account</div>
            {onUsage && (
              <button type="button" role="menuitem" onClick={onUsage}>
                Usage {usageBadge}
              </button>
            )}
            <button type="button" role="menuitem" onClick={onSettings}>
              Settings
            </button>
            {install}
            <button type="button" role="menuitem" onClick={onSwitchProfile}>
              Switch profile…
            </button>
            <hr />
            <button type="button" role="menuitem" onClick={onSignOut}>
              Sign out
            </button>
          </div>
        </>
      )}
    </div>
  );
}
