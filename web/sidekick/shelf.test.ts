import { describe, expect, it } from 'vitest';
import {
  captureShelfWidth,
  dragPaths,
  formatElapsed,
  keepInside,
  keepSelected,
  latestShotAt,
  previewImageSize,
  shelfPlacement,
  type Shot,
} from './shelf';

const shot = (screen: number | null, at = 1, path = `/s/shot-${at}-${screen}.jpg`): Shot => ({
  path, thumb: '', icon: null, width: 1920, height: 1080, at, screen, screen_name: null,
});

describe('shelf sizes', () => {
  it('grows by one cell per screen', () => {
    expect([0, 1, 2, 3, 2.7].map(captureShelfWidth)).toEqual([262, 262, 380, 498, 380]);
  });

  it('places a new shelf 12 physical pixels from the work area edges at 150 %', () => {
    const area = { x: 0, y: 0, width: 1920, height: 1040 };
    const { x, y } = shelfPlacement(area, 1.5, captureShelfWidth(2));
    expect(1920 - (x + Math.round(380 * 1.5))).toBe(12);
    expect(1040 - (y + 111)).toBe(12);
  });

  it('pulls a shelf dragged off the work area back inside', () => {
    const area = { x: 0, y: 0, width: 1000, height: 800 };
    expect(keepInside(area, 1, 900, 790, 262, 74)).toEqual({ x: 730, y: 718 });
    expect(keepInside(area, 1, -50, -10, 262, 74)).toEqual({ x: 0, y: 0 });
  });

  it.each([
    ['wide capture, large screen', { width: 3840, height: 1080 }, undefined, { width: 1000, height: 281 }],
    ['wide capture, small work area', { width: 3840, height: 1080 }, { width: 1024, height: 600, scale: 1 }, { width: 839, height: 236 }],
    ['tall capture', { width: 1080, height: 1920 }, { width: 1920, height: 1040, scale: 1 }, { width: 458, height: 814 }],
    ['no size', { width: 0, height: 0 }, undefined, { width: 1000, height: 563 }],
  ])('sizes the preview of a %s', (_what, size, area, want) => {
    expect(previewImageSize(size, area)).toEqual(want);
  });
});

describe('elapsed time', () => {
  it.each([
    [5_000, '5s'],
    [59_999, '59s'],
    [60_000, '1m 00s'],
    [125_000, '2m 05s'],
    [3_600_000, '1h 00m'],
    [3_780_000, '1h 03m'],
    [-5_000, '0s'],
  ])('%i ms reads %s', (ms, text) => expect(formatElapsed(1_000_000, 1_000_000 + ms)).toBe(text));

  it('takes the newest capture', () => {
    expect(latestShotAt([])).toBeNull();
    expect(latestShotAt([shot(0, 5), shot(1, 9), shot(2, 7)])).toBe(9);
  });
});

describe('selection and drag-out', () => {
  const shots = [shot(0), shot(1), shot(2)];

  it('drags every selected shot in list order when dragging one of them', () => {
    expect(dragPaths(shots, new Set([2, 0]), shots[2]!)).toEqual([shots[0]!.path, shots[2]!.path]);
  });

  it('drags only the shot itself when it is unselected or selected alone', () => {
    expect(dragPaths(shots, new Set([0, 1]), shots[2]!)).toEqual([shots[2]!.path]);
    expect(dragPaths(shots, new Set([1]), shots[1]!)).toEqual([shots[1]!.path]);
  });

  it('drops screens a new list no longer has', () => {
    expect([...keepSelected(new Set([0, 2]), [shot(0), shot(1)])]).toEqual([0]);
  });
});
