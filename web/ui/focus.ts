// Keyboard focus for the layers that open over the frame (dialogs, side
// panels, menus) and for lists walked with the arrow keys. One mechanism for
// all of them, so every layer takes the focus, answers Escape and gives the
// focus back the same way.

import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from 'react';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

/** On a narrow or touch screen a text field that takes the focus unasked brings up an on-screen keyboard over the page. */
export const fieldFocusCovers = () => window.matchMedia?.('(max-width: 800px), (pointer: coarse)').matches === true;

/** The elements inside `root` that Tab stops at, in document order (those laid out only). */
export function tabStops(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.tabIndex >= 0 && el.getClientRects().length > 0);
}

/** Where an arrow, Home or End key moves from `index` in a list of `count`, wrapping; undefined for other keys. */
export function movedIndex(key: string, index: number, count: number): number | undefined {
  if (count === 0) return undefined;
  if (key === 'ArrowDown') return index < 0 ? 0 : (index + 1) % count;
  if (key === 'ArrowUp') return index < 0 ? count - 1 : (index - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return undefined;
}

/** Moves the focus among `items` for an arrow, Home or End key; true when it did (the key is then taken). */
export function roveFocus(e: { key: string; preventDefault(): void }, items: HTMLElement[]): boolean {
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = movedIndex(e.key, at, items.length);
  if (next === undefined) return false;
  e.preventDefault();
  items[next].focus();
  return true;
}

export interface LayerFocus {
  /** Escape, with the focus inside the layer (or nowhere), runs this. */
  onEscape(): void;
  /** A modal layer keeps Tab inside itself and takes back a focus that strays behind it. */
  modal?: boolean;
  /** The element to focus first (by default the layer's first tab stop, else the layer itself). */
  initial?: () => HTMLElement | null | undefined;
  /** Leaving the layer with the focus (Tab, a click elsewhere) runs this: menus close then. */
  onLeave?(): void;
  /** False while the layer is kept mounted but not shown. */
  open?: boolean;
  /** Where the focus goes back to when the element that opened the layer is gone. */
  fallback?: () => HTMLElement | null | undefined;
}

// The open layers, innermost last: only that one answers keys.
const layers: HTMLElement[] = [];
const topmost = (el: HTMLElement) => layers[layers.length - 1] === el;
const nowhere = () => !document.activeElement || document.activeElement === document.body;

/**
 * Gives the layer at `ref` the focus while it is mounted: it takes the focus
 * when it opens, answers Escape, and on closing hands the focus back to the
 * element that had it before, when the focus is still inside or lost.
 */
export function useLayerFocus(ref: RefObject<HTMLElement | null>, options: LayerFocus) {
  const latest = useRef(options);
  latest.current = options;

  const open = options.open ?? true;
  useEffect(() => {
    const root = ref.current;
    if (!root || !open) return;
    // Opened from a menu that closed with it, the layer finds the focus nowhere: it gives it to the fallback then.
    const opener = !nowhere() && document.activeElement instanceof HTMLElement ? document.activeElement : null;
    layers.push(root);
    const first = () => latest.current.initial?.() ?? tabStops(root)[0] ?? root;
    if (!root.hasAttribute('tabindex')) root.tabIndex = -1;
    if (!root.contains(document.activeElement)) first().focus({ preventScroll: true });

    const keydown = (e: KeyboardEvent) => {
      if (!topmost(root) || e.defaultPrevented) return;
      const inside = root.contains(document.activeElement) || nowhere();
      if (e.key === 'Escape' && inside) {
        e.preventDefault();
        latest.current.onEscape();
        return;
      }
      if (e.key !== 'Tab' || !latest.current.modal) return;
      const stops = tabStops(root);
      if (!stops.length) return;
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const wrap = e.shiftKey ? (at <= 0 ? stops[stops.length - 1] : null) : at === stops.length - 1 || at < 0 ? stops[0] : null;
      if (wrap) {
        e.preventDefault();
        wrap.focus();
      }
    };
    const focusin = (e: FocusEvent) => {
      const target = e.target as Node | null;
      if (!topmost(root) || !target || root.contains(target)) return;
      if (latest.current.modal) first().focus({ preventScroll: true });
      else latest.current.onLeave?.();
    };
    // A click on nothing focusable moves the focus to the body without a focusin.
    const focusout = (e: FocusEvent) => {
      if (topmost(root) && !latest.current.modal && e.relatedTarget === null && latest.current.onLeave) {
        queueMicrotask(() => nowhere() && latest.current.onLeave?.());
      }
    };
    // A modal layer whose focused control goes away or is disabled (a form it saved and closed) keeps the focus inside.
    const kept = new MutationObserver(() => {
      const el = document.activeElement as HTMLButtonElement | null;
      if (topmost(root) && latest.current.modal && (nowhere() || (root.contains(el) && el?.disabled))) first().focus({ preventScroll: true });
    });
    kept.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled'] });
    document.addEventListener('keydown', keydown);
    document.addEventListener('focusin', focusin);
    root.addEventListener('focusout', focusout);
    return () => {
      kept.disconnect();
      document.removeEventListener('keydown', keydown);
      document.removeEventListener('focusin', focusin);
      root.removeEventListener('focusout', focusout);
      layers.splice(layers.indexOf(root), 1);
      const lost = root.contains(document.activeElement) || nowhere();
      if (!lost) return;
      const back = opener?.isConnected ? opener : latest.current.fallback?.();
      back?.focus({ preventScroll: true });
    };
    // The layer is set up once each time it opens; its options are read through `latest`.
  }, [ref, open]);
}

/**
 * What makes an element a row of a list walked by keyboard (inside an element
 * marked `data-rows`): a tab stop that Enter or Space opens, with the arrow
 * keys moving to the list's other rows.
 */
export function rowKeys(open: () => void) {
  return {
    tabIndex: 0,
    'data-row': '',
    onKeyDown(e: ReactKeyboardEvent<HTMLElement>) {
      if (e.target !== e.currentTarget) return;
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        open();
        return;
      }
      const list = e.currentTarget.closest('[data-rows]');
      if (list) roveFocus(e, [...list.querySelectorAll<HTMLElement>('[data-row]')]);
    },
  };
}
