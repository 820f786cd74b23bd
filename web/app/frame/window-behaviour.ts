// Window-wide listeners of the main frame: overlay scrollbars, touch swipes,
// external links (shell only), leaving while a reply runs.

import { isPlainLeftClick, safeLinkHref } from '../../common/links';
import { openUrl } from '../../platform/opener';
import type { FrameStore } from '../../store/frame-store';
import { beginSwipe, endSwipe, moveSwipe, type SwipeTrack } from '../../store/swipes';

/** The root carries `overlay-scrollbars` when a permanent scrollbar takes no width. */
export function watchOverlayScrollbars(): () => void {
  const check = () => {
    const box = document.createElement('div');
    box.style.cssText = 'position:absolute;visibility:hidden;width:100px;height:100px;overflow-y:scroll;top:-200px';
    box.innerHTML = '<div style="height:200px"></div>';
    document.body.appendChild(box);
    const overlay = box.offsetWidth - box.clientWidth === 0;
    box.remove();
    document.documentElement.classList.toggle('overlay-scrollbars', overlay);
  };
  check();
  window.addEventListener('resize', check);
  return () => window.removeEventListener('resize', check);
}

const NO_SWIPE = 'input, textarea, select, [contenteditable=""], [contenteditable="true"], .mp-popup, [role="dialog"], [role="alertdialog"]';

function scrollsSideways(el: Element | null): boolean {
  for (let node = el; node && node !== document.body; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowX;
    if ((overflow === 'auto' || overflow === 'scroll') && node.scrollWidth > node.clientWidth + 1) return true;
  }
  return false;
}

export function watchSwipes(store: FrameStore): () => void {
  let track: SwipeTrack = null;
  const start = (e: TouchEvent) => {
    track = null;
    if (e.touches.length !== 1) return;
    const target = e.target as Element | null;
    if (target?.closest?.(NO_SWIPE) || scrollsSideways(target)) return;
    const t = e.touches[0];
    track = beginSwipe({
      x: t.clientX,
      y: t.clientY,
      viewportWidth: window.innerWidth,
      sidebarOpen: store.state.sidebarOpen,
      panelOpen: store.state.sidePanel !== null,
    });
  };
  const move = (e: TouchEvent) => {
    const t = e.touches[0];
    if (!track || !t) return;
    track = moveSwipe(track, t.clientX, t.clientY);
    if (track?.phase === 'horizontal' && e.cancelable) e.preventDefault();
  };
  const end = (e: TouchEvent) => {
    const t = e.changedTouches[0];
    const result = t ? endSwipe(track, t.clientX, t.clientY) : null;
    track = null;
    if (result === 'open-sidebar') store.setSidebarOpen(true);
    if (result === 'close-sidebar') store.setSidebarOpen(false);
    if (result === 'close-panel') store.setSidePanel(null);
    if (result === 'open-artifacts') store.setSidePanel('artifacts');
  };
  document.addEventListener('touchstart', start, { passive: true });
  document.addEventListener('touchmove', move, { passive: false });
  document.addEventListener('touchend', end);
  return () => {
    document.removeEventListener('touchstart', start);
    document.removeEventListener('touchmove', move);
    document.removeEventListener('touchend', end);
  };
}

/** Links to other sites open in the system's browser; the window stays where it was. */
export function watchExternalLinks(store: FrameStore, open: (url: string) => Promise<void> = openUrl): () => void {
  const click = (e: MouseEvent) => {
    if (!isPlainLeftClick(e)) return;
    const link = (e.target as Element | null)?.closest?.('a');
    const href = safeLinkHref(link?.getAttribute('href') ?? undefined, window.location.href);
    if (!href) return;
    e.preventDefault();
    open(href).catch(() => store.logEvent('external_link_failed', href.slice(0, 200)));
  };
  document.addEventListener('click', click, true);
  return () => document.removeEventListener('click', click, true);
}

/** Leaving asks first while any reply is queued or streaming. */
export function watchLeaving(store: FrameStore): () => void {
  const beforeUnload = (e: BeforeUnloadEvent) => {
    if (!store.isGenerating()) return;
    e.preventDefault();
    e.returnValue = '';
  };
  window.addEventListener('beforeunload', beforeUnload);
  return () => window.removeEventListener('beforeunload', beforeUnload);
}

/** The archiving timer: runs once loaded, again when due, on focus and when the page shows. */
export function watchQuickArchive(store: FrameStore): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let running = false;
  const run = () => {
    // An archiving run changes the list, which would ask for a run again.
    if (running) return;
    clearTimeout(timer);
    if (!store.state.appLoaded) return;
    running = true;
    try {
      timer = setTimeout(run, store.runQuickArchive());
    } finally {
      running = false;
    }
  };
  let seen = { list: store.state.conversations, active: store.state.activeChatId, home: store.showingQuickHome(), loaded: store.state.appLoaded };
  const unsubscribe = store.subscribe(() => {
    const now = { list: store.state.conversations, active: store.state.activeChatId, home: store.showingQuickHome(), loaded: store.state.appLoaded };
    if (now.list === seen.list && now.active === seen.active && now.home === seen.home && now.loaded === seen.loaded) return;
    seen = now;
    run();
  });
  window.addEventListener('focus', run);
  document.addEventListener('visibilitychange', run);
  run();
  return () => {
    clearTimeout(timer);
    unsubscribe();
    window.removeEventListener('focus', run);
    document.removeEventListener('visibilitychange', run);
  };
}

const ONLINE_CLOCK_MS = 60_000;

/** The online flag and clock, refreshed on online and offline, on visibility changes and every minute. */
export function watchOnlineClock(store: FrameStore): () => void {
  const refresh = () => store.set({ online: navigator.onLine !== false, onlineClock: Date.now() });
  refresh();
  const timer = setInterval(refresh, ONLINE_CLOCK_MS);
  const events: [EventTarget, string][] = [[window, 'online'], [window, 'offline'], [document, 'visibilitychange']];
  for (const [target, name] of events) target.addEventListener(name, refresh);
  return () => {
    clearInterval(timer);
    for (const [target, name] of events) target.removeEventListener(name, refresh);
  };
}
