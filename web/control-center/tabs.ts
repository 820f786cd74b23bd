// The three settings tabs of the Control Center and where the tab row sits
// after a switch.

export type ControlTab = 'cache' | 'models' | 'behavior';

export const CONTROL_TABS: readonly { key: ControlTab; icon: string; label: string; tip: string }[] = [
  { key: 'cache', icon: '⚡', label: 'Cache', tip: 'Keep-warm duration, size tiers, and the cache-cold log' },
  { key: 'models', icon: '🤖', label: 'Models', tip: 'The models used for jobs other than the chat itself' },
  { key: 'behavior', icon: '⚙', label: 'Behavior', tip: 'Web search, thinking level, and composer options' },
];

export const BODY_MARGIN_PX = 24;

/**
 * The scroll step after a switch: first the row's shift, so it stays where it
 * was; then whether the new body's top must be brought into view (it lies above
 * the visible area or within 24 px of its bottom).
 */
export function tabScroll(rowTopBefore: number, rowTopAfter: number, bodyTop: number, view: { top: number; bottom: number }) {
  const shift = rowTopAfter - rowTopBefore;
  const top = bodyTop - shift;
  return { shift, reveal: top < view.top || top > view.bottom - BODY_MARGIN_PX };
}
