// Which links may leave the page, and how.

const OUTSIDE_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/** The address a link opens outside the page; undefined for in-page, same-origin and unsafe links. */
export function safeLinkHref(link: string | undefined, base: string): string | undefined {
  if (!link || link.startsWith('#')) return undefined;
  let url: URL;
  try {
    url = new URL(link, base);
  } catch {
    return undefined;
  }
  if (!OUTSIDE_SCHEMES.has(url.protocol)) return undefined;
  if (url.protocol === 'mailto:' || url.protocol === 'tel:') return url.href;
  let baseOrigin: string | undefined;
  try {
    baseOrigin = new URL(base).origin;
  } catch {
    baseOrigin = undefined;
  }
  return url.origin === baseOrigin ? undefined : url.href;
}

export interface ClickLike {
  defaultPrevented: boolean;
  button: number;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export const isPlainLeftClick = (e: ClickLike) =>
  !e.defaultPrevented && e.button === 0 && !e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey;
