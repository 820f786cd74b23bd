// Touch swipes on narrow screens: right opens the sidebar or closes a panel,
// left closes the sidebar or opens the artifacts panel. Pure decisions; the
// frame feeds them touch positions.

export const SWIPE_MAX_VIEWPORT = 720;
const EDGE = 40;
const DECIDE_AFTER = 12;
const MIN_DISTANCE = 60;
const RATIO = 1.5;

export interface SwipeStart {
  x: number;
  y: number;
  viewportWidth: number;
  sidebarOpen: boolean;
  panelOpen: boolean;
}

export type SwipeTrack = { start: SwipeStart; phase: 'undecided' | 'horizontal' } | null;

/** A touch is tracked when something is open to close or it begins at an edge. */
export function beginSwipe(start: SwipeStart): SwipeTrack {
  if (start.viewportWidth > SWIPE_MAX_VIEWPORT) return null;
  const nearEdge = start.x <= EDGE || start.x >= start.viewportWidth - EDGE;
  if (!start.sidebarOpen && !start.panelOpen && !nearEdge) return null;
  return { start, phase: 'undecided' };
}

/** After a move: dropped when mostly vertical, horizontal once clearly sideways. */
export function moveSwipe(track: SwipeTrack, x: number, y: number): SwipeTrack {
  if (!track || track.phase === 'horizontal') return track;
  const dx = Math.abs(x - track.start.x);
  const dy = Math.abs(y - track.start.y);
  if (Math.max(dx, dy) < DECIDE_AFTER) return track;
  if (dy >= dx) return null;
  if (dx <= dy * RATIO) return track;
  return { ...track, phase: 'horizontal' };
}

export type SwipeResult = 'open-sidebar' | 'close-sidebar' | 'open-artifacts' | 'close-panel' | null;

export function endSwipe(track: SwipeTrack, x: number, y: number): SwipeResult {
  if (!track || track.phase !== 'horizontal') return null;
  const { start } = track;
  const dx = x - start.x;
  const dy = Math.abs(y - start.y);
  if (Math.abs(dx) < MIN_DISTANCE || Math.abs(dx) <= dy * RATIO) return null;
  if (dx > 0) {
    if (start.panelOpen) return 'close-panel';
    return start.x <= EDGE ? 'open-sidebar' : null;
  }
  if (start.sidebarOpen) return 'close-sidebar';
  return start.x >= start.viewportWidth - EDGE ? 'open-artifacts' : null;
}
