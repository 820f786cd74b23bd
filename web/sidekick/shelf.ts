// The Sidekick's pure rules: shelf width, placement inside a work area, the
// preview window's size, and the shelf's elapsed-time text.

/** One capture as the native side describes it. */
export interface Shot {
  path: string;
  thumb: string;
  icon: string | null;
  width: number;
  height: number;
  at: number;
  screen: number | null;
  screen_name: string | null;
}

export const SIDEKICK_LABEL = 'sidekick';
export const SIDEKICK_PREVIEW_LABEL = 'sidekick-preview';
export const SIDEKICK_FRESH = 'sidekick://fresh';
export const SIDEKICK_PREVIEW_CLOSED = 'sidekick://preview-closed';
export const SIDEKICK_SHOTS = 'sidekick://shots';
export const SIDEKICK_ERROR = 'sidekick://error';
export const SIDEKICK_OPEN = 'sidekick://open';
export const SIDEKICK_SHELF_HEIGHT = 74;
export const COLLAPSED_SHELF_WIDTH = 36;
export const PREVIEW_BAR_HEIGHT = 38;
export const PREVIEW_IMAGE_MAX = 1400;
export const WINDOW_CREATION_LIMIT_MS = 10_000;

export interface Area {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Rounding to the nearest whole number, halves up. */
export const round = (x: number) => Math.floor(x + 0.5);

/** 262 for one screen, 118 more for each further one. */
export const captureShelfWidth = (screens: number) => 262 + (Math.max(1, Math.floor(screens)) - 1) * 118;

export const screenMargin = (scale: number) => round(8 * scale);

/** Where a new shelf of this logical width goes: the work area's bottom right (physical). */
export function shelfPlacement(area: Area, scale: number, width: number) {
  const m = screenMargin(scale);
  return {
    x: area.x + area.width - round(width * scale) - m,
    y: area.y + area.height - round(SIDEKICK_SHELF_HEIGHT * scale) - m,
  };
}

/** A window of this outer size kept inside the work area with the margin (physical). */
export function keepInside(area: Area, scale: number, x: number, y: number, width: number, height: number) {
  const m = screenMargin(scale);
  return {
    x: Math.max(area.x, Math.min(x, area.x + area.width - width - m)),
    y: Math.max(area.y, Math.min(y, area.y + area.height - height - m)),
  };
}

/** Logical size of the preview window's image; the window adds the bar. */
export function previewImageSize(shot: Pick<Shot, 'width' | 'height'>, workArea?: { width: number; height: number; scale: number }) {
  const w = shot.width || 16;
  const h = shot.height || 9;
  let width = 1000;
  let height = round((1000 * h) / w);
  if (workArea) {
    const maxW = Math.floor((workArea.width / workArea.scale) * 0.82);
    const maxH = Math.floor((workArea.height / workArea.scale) * 0.82) - PREVIEW_BAR_HEIGHT;
    width = Math.min(width, maxW);
    height = round((width * h) / w);
    if (height > maxH) {
      height = maxH;
      width = round((height * w) / h);
    }
  }
  return { width, height };
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

/** 5s, 2m 05s, 1h 03m. */
export function formatElapsed(from: number, to: number): string {
  const t = Math.max(0, Math.floor((to - from) / 1000));
  if (t < 60) return `${t}s`;
  const minutes = Math.floor(t / 60);
  if (minutes < 60) return `${minutes}m ${twoDigits(t % 60)}s`;
  return `${Math.floor(minutes / 60)}h ${twoDigits(minutes % 60)}m`;
}

export function latestShotAt(shots: readonly Shot[]): number | null {
  return shots.length ? Math.max(...shots.map((s) => s.at)) : null;
}

/** What a drag of this shot carries: every selected shot in list order when it is one of several selected. */
export function dragPaths(shots: readonly Shot[], selected: ReadonlySet<number>, shot: Shot): string[] {
  if (shot.screen !== null && selected.has(shot.screen) && selected.size > 1) {
    return shots.filter((s) => s.screen !== null && selected.has(s.screen)).map((s) => s.path);
  }
  return [shot.path];
}

/** The selection without screens that the new list no longer has. */
export function keepSelected(selected: ReadonlySet<number>, shots: readonly Shot[]): Set<number> {
  const present = new Set(shots.map((s) => s.screen));
  return new Set([...selected].filter((i) => present.has(i)));
}
