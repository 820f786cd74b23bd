import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useStableCallback } from '../../ui/fewer-renders';
import type { VirtuosoHandle } from 'react-virtuoso';
import type { Conversation } from '../../storage/records';
import { bookmarkStops, lastAtOrBefore, messageStops, showsNavigation, stepTarget } from './navigation';

const AT_BOTTOM_PX = 80;
const READ_LINE_PX = 12;
const TARGET_GAP_PX = 8;
// A move of the long list counts as done once it has held on this many checks in a row, two frames
// apart, and is given up after SETTLE_TRIES checks: on a busy machine items are measured late.
const SETTLE_HOLDS = 2;
const SETTLE_TRIES = 40;

/**
 * Chat navigation for the transcript: the long list reports its at-bottom
 * state and scrolls to an index; both lists are measured from their items.
 */
export function useChatNavigation(chat: Conversation, listRef: RefObject<HTMLDivElement | null>, isLong: boolean, twoLive = false) {
  const virtuoso = useRef<VirtuosoHandle>(null);
  const longScroller = useRef<HTMLElement | null>(null);
  const [atBottom, setAtBottom] = useState(true);
  const long = useRef(isLong);
  // The item a smooth step in the long list is heading for: landed on again once the scroll settles.
  const landing = useRef<number | null>(null);
  // The long list is being set right on its way to the end of a chat just opened.
  const opening = useRef(false);
  const correcting = useRef(false);
  long.current = isLong;
  const scroller = () => (long.current ? longScroller.current : (listRef.current?.closest('.transcript') as HTMLElement | null));

  /**
   * Moves the long list with `put`, and again on the next frames while `there()`
   * fails: the items drawn on the way are measured only as they arrive and move
   * it, the more so on a busy machine. Done once it has held on SETTLE_HOLDS
   * checks in a row; stops once `current()` says another move, or the reader, took over.
   */
  const settle = (put: () => void, there: () => boolean, current: () => boolean, done: () => void) => {
    correcting.current = true;
    put();
    let tries = SETTLE_TRIES;
    let held = 0;
    const check = () => {
      if (!current()) return void (correcting.current = false);
      held = there() ? held + 1 : 0;
      if (held < SETTLE_HOLDS && --tries > 0) {
        if (held === 0) put();
        return void requestAnimationFrame(() => requestAnimationFrame(check));
      }
      correcting.current = false;
      done();
    };
    requestAnimationFrame(() => requestAnimationFrame(check));
  };

  const atListEnd = () => {
    const el = longScroller.current;
    return !!el && el.scrollHeight - el.scrollTop - el.clientHeight < 2;
  };

  useEffect(() => {
    setAtBottom(true);
    landing.current = null;
    if (long.current) {
      // The list opens on its last item by the sizes it guesses; it is set right once they are measured.
      opening.current = true;
      settle(() => virtuoso.current?.scrollToIndex({ index: 'LAST', align: 'end', behavior: 'auto' }), atListEnd, () => opening.current, () => (opening.current = false));
      // The reader scrolling on their own ends any setting right.
      const el = longScroller.current;
      const taken = () => {
        opening.current = false;
        landing.current = null;
      };
      const reader = ['wheel', 'touchstart', 'keydown'] as const;
      for (const type of reader) el?.addEventListener(type, taken, { passive: true });
      return () => {
        opening.current = false;
        for (const type of reader) el?.removeEventListener(type, taken);
      };
    }
    const el = scroller();
    if (!el) return;
    const onScroll = () => setAtBottom(el.scrollHeight - el.scrollTop - el.clientHeight < AT_BOTTOM_PX);
    el.addEventListener('scroll', onScroll);
    return () => el.removeEventListener('scroll', onScroll);
  }, [chat.id, isLong]);

  /** The long list renders 800 px beyond the view: the first visible item is measured, not taken from the rendered range. */
  const firstVisibleIndex = () => {
    const el = longScroller.current;
    if (!el) return 0;
    const top = el.getBoundingClientRect().top;
    const first = [...el.querySelectorAll<HTMLElement>('[data-index]')].find((item) => item.getBoundingClientRect().bottom > top + READ_LINE_PX);
    return first ? Number(first.dataset.index) : 0;
  };

  /** Whether the long list's item `index` is drawn with its top at the top of the view. */
  const landedOn = (index: number) => {
    const el = longScroller.current;
    const item = el?.querySelector(`[data-index="${index}"]`);
    return !!el && !!item && Math.abs(item.getBoundingClientRect().top - el.getBoundingClientRect().top) < 2;
  };

  /** Puts the item a step heads for at the top. */
  const land = (index: number) =>
    settle(
      () => virtuoso.current?.scrollToIndex({ index, align: 'start', behavior: 'auto' }),
      () => landedOn(index),
      () => landing.current === index,
      () => (landing.current = null),
    );

  const jumpToLatest = useCallback(() => {
    landing.current = null;
    opening.current = false;
    if (long.current) virtuoso.current?.scrollToIndex({ index: 'LAST', align: 'end', behavior: 'auto' });
    else {
      const el = scroller();
      if (el) el.scrollTop = el.scrollHeight;
    }
    setAtBottom(true);
  }, []);

  const step = (stops: number[], direction: -1 | 1, bottomOnLast: boolean) => {
    if (long.current) {
      opening.current = false;
      // While a step is on its way, the reader is where it goes.
      const reading = landing.current ?? firstVisibleIndex();
      const target = stepTarget(stops.length, lastAtOrBefore(stops, reading), direction, bottomOnLast);
      if (!target) return;
      if (target.toBottom) jumpToLatest();
      else {
        // A step already in place does not scroll, so nothing would end its landing.
        landing.current = stops[target.index] === reading ? null : stops[target.index];
        virtuoso.current?.scrollToIndex({ index: stops[target.index], align: 'start', behavior: 'smooth' });
      }
      return;
    }
    const el = scroller();
    const list = listRef.current;
    if (!el || !list) return;
    const ids = new Set(stops.map((i) => chat.messages[i]?.id));
    const wrappers = [...list.querySelectorAll<HTMLElement>('.msg-wrap')].filter((w) => (w.dataset.role === 'user' || w.dataset.role === 'assistant') && ids.has(w.dataset.id ?? ''));
    const base = el.getBoundingClientRect().top - el.scrollTop;
    const tops = wrappers.map((w) => w.getBoundingClientRect().top - base);
    const target = stepTarget(tops.length, lastAtOrBefore(tops, el.scrollTop + READ_LINE_PX), direction, bottomOnLast);
    if (!target) return;
    if (target.toBottom) jumpToLatest();
    else el.scrollTo({ top: Math.max(0, tops[target.index] - TARGET_GAP_PX), behavior: 'smooth' });
  };

  // The long list re-attaches its scroll handling, and measures itself, whenever these change: they keep one identity.
  const onScrolling = useStableCallback((scrolling: boolean) => {
    const index = landing.current;
    if (scrolling || index === null || correcting.current) return;
    land(index);
  });
  const virtuosoProps = useMemo(
    () => ({
      ref: virtuoso,
      scrollerRef: (el: HTMLElement | Window | null) => void (longScroller.current = el instanceof HTMLElement ? el : null),
      atBottomStateChange: (bottom: boolean) => setAtBottom(bottom),
      // A smooth step aims by the sizes the list has measured so far; the items it passes on the
      // way are drawn (and measured) only as it arrives, so it lands off by their difference.
      isScrolling: onScrolling,
    }),
    [onScrolling],
  );

  // A live reply grew in the long list: at its end, the list is put at the new end in the same frame.
  const followLongEnd = useStableCallback(() => {
    const el = longScroller.current;
    if (el && atBottom) el.scrollTop = el.scrollHeight;
  });

  return {
    /** Props for the long list. */
    virtuoso: virtuosoProps,
    followLongEnd,
    element: (
      <>
        <ChatNavigation
          chat={chat}
          atBottom={atBottom}
          onStep={(d) => step(messageStops(chat.messages), d, true)}
          onBookmark={(d) => step(bookmarkStops(chat.messages), d, false)}
          onLatest={jumpToLatest}
          scroller={scroller}
          isLong={isLong}
        />
        {twoLive && !atBottom && <DualStreamingPill scroller={scroller} onLatest={jumpToLatest} />}
      </>
    ),
  };
}

/** Floats at the bottom centre of the list while both columns of the shown pair stream out of sight. */
function DualStreamingPill({ scroller, onLatest }: { scroller(): HTMLElement | null; onLatest(): void }) {
  const r = scroller()?.getBoundingClientRect();
  return (
    <button
      type="button"
      className="dual-pill"
      title="Two replies are streaming right now — jump down to watch them side by side"
      style={r ? { left: r.left + r.width / 2, bottom: window.innerHeight - r.bottom + 12 } : undefined}
      onClick={onLatest}
    >
      ⚡ 2 replies streaming
    </button>
  );
}

function ChatNavigation({ chat, atBottom, onStep, onBookmark, onLatest, scroller, isLong }: {
  chat: Conversation;
  isLong: boolean;
  atBottom: boolean;
  onStep(d: -1 | 1): void;
  onBookmark(d: -1 | 1): void;
  onLatest(): void;
  scroller(): HTMLElement | null;
}) {
  const [place, setPlace] = useState<{ top: number; right: number }>();
  useEffect(() => {
    const el = scroller();
    if (!el) return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      setPlace({ top: r.top + r.height / 2, right: window.innerWidth - r.right + 10 });
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    window.addEventListener('resize', measure);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [chat.id, isLong]);
  if (!showsNavigation(chat.messages)) return null;
  const bookmarks = chat.messages.some((m) => m.bookmarked);
  return (
    <nav className="chat-nav" aria-label="Chat navigation" style={place ? { top: place.top, right: place.right } : undefined}>
      <button type="button" title="Previous message" onClick={() => onStep(-1)}>
        <span aria-hidden="true">▲</span>
      </button>
      <button type="button" title="Next message — repeats to the very bottom" onClick={() => onStep(1)}>
        <span aria-hidden="true">▼</span>
      </button>
      <button type="button" title="Jump to latest" className={atBottom ? '' : 'accent'} onClick={onLatest}>
        <span aria-hidden="true">⤓</span>
      </button>
      {bookmarks && (
        <>
          <button type="button" title="Previous bookmark" onClick={() => onBookmark(-1)}>
            <span aria-hidden="true">🔖▲</span>
          </button>
          <button type="button" title="Next bookmark" onClick={() => onBookmark(1)}>
            <span aria-hidden="true">🔖▼</span>
          </button>
        </>
      )}
    </nav>
  );
}
