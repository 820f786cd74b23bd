import { describe, expect, it } from 'vitest';
import {
  chooseAnvilMonitor,
  describeAnvilState,
  placeAnvilPanel,
  presetRects,
  validateAnvilPanels,
  type AnvilPanel,
} from './anvil-rules';

const cellsOfPanels = (panels: AnvilPanel[]) => panels.map((p) => p.cells);

describe('validateAnvilPanels', () => {
  it.each([
    ['cells given as rectangles', [{ id: 'a', type: 'note', cells: [1, 2, 4, 5] }, { id: 'b', type: 'note', cells: [3, 6, 9] }], [[1, 2, 4, 5], [3, 6, 9]], []],
    [
      'a non-rectangle makes the whole set automatic',
      [{ id: 'a', type: 'note', cells: [1, 3] }, { id: 'b', type: 'note', cells: [5] }],
      [[1, 2, 3, 4, 5, 6], [7, 8, 9]],
      ['Cells [1, 3] for "a" are not a rectangle of cells 1–9. Use a full block, e.g. [1,2,4,5] for the top-left quarter. Laid the panels out automatically instead.'],
    ],
    [
      'overlapping rectangles',
      [{ id: 'a', type: 'note', cells: [1, 2] }, { id: 'b', type: 'note', cells: [2, 5] }],
      [[1, 2, 3, 4, 5, 6], [7, 8, 9]],
      ['Panels "a" and "b" claim the same cell(s). Laid the panels out automatically instead.'],
    ],
    [
      'only some panels with cells',
      [{ id: 'a', type: 'note', cells: [1] }, { id: 'b', type: 'note' }, { id: 'c', type: 'note' }],
      [[1, 4, 7], [2, 5, 8], [3, 6, 9]],
      ['Some panels named cells and others did not — placement is all-or-nothing, so the whole set was laid out automatically. Give every panel a `cells` list, or none.'],
    ],
    ['cells out of range', [{ id: 'a', type: 'note', cells: [0, 1] }], [[1, 2, 3, 4, 5, 6, 7, 8, 9]], [expect.stringContaining('Cells [0, 1] for "a"')]],
    ['repeated cells still form a rectangle', [{ id: 'a', type: 'note', cells: [2, 2, 3] }], [[2, 3]], []],
  ])('%s', (_name, input, cells, errors) => {
    const result = validateAnvilPanels(input);
    expect(cellsOfPanels(result.panels)).toEqual(cells);
    expect(result.errors).toEqual(errors);
  });

  it('skips unknown types and duplicate ids, and names panels without an id', () => {
    const result = validateAnvilPanels([{ type: ' markdown ', title: '  ', body: 'x' }, { type: 'video' }, { id: 'p1', type: 'note' }, {}]);
    expect(result.panels).toEqual([{ id: 'p1', type: 'markdown', body: 'x', cells: [1, 2, 3, 4, 5, 6, 7, 8, 9], x: 0, y: 0, w: 3, h: 3 }]);
    expect(result.errors).toEqual([
      'Unknown panel type "video" — use one of: artifact, markdown, note, image, web, character.',
      'Duplicate panel id "p1" — ids must be unique.',
      'Unknown panel type null — use one of: artifact, markdown, note, image, web, character.',
    ]);
  });

  it('keeps nine of ten panels and says the last was dropped', () => {
    const result = validateAnvilPanels(Array.from({ length: 10 }, () => ({ type: 'note' })));
    expect(result.panels.map((p) => p.id)).toEqual(['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8', 'p9']);
    expect(result.errors).toEqual(['10 panels requested but the Anvil has 9 cells — the last 1 were dropped.']);
  });

  it('rejects a non-array', () => {
    expect(validateAnvilPanels({ panels: [] })).toEqual({ panels: [], errors: ['`panels` must be an array.'] });
  });

  it('lays every preset out as disjoint rectangles covering the grid', () => {
    for (let n = 1; n <= 9; n += 1) {
      const cells = presetRects(n).flatMap((r) => Array.from({ length: r.w * r.h }, (_, i) => (r.y + Math.floor(i / r.w)) * 3 + r.x + (i % r.w) + 1));
      expect(cells.sort((a, b) => a - b)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    }
  });
});

describe('placeAnvilPanel', () => {
  const panel = (id: string) => ({ id, type: 'artifact' as const, title: id });

  it('gives the first panel the whole grid, then the largest free block', () => {
    const one = placeAnvilPanel([], panel('a'))!;
    expect(cellsOfPanels(one)).toEqual([[1, 2, 3, 4, 5, 6, 7, 8, 9]]);
    const half = [{ ...one[0], cells: [1, 4, 7], x: 0, y: 0, w: 1, h: 3 }];
    expect(placeAnvilPanel(half, panel('b'))!.at(-1)!.cells).toEqual([2, 3, 5, 6, 8, 9]);
  });

  it('prefers the first block found among equal areas', () => {
    const middle = [{ ...panel('m'), cells: [4, 5, 6], x: 0, y: 1, w: 3, h: 1 }];
    expect(placeAnvilPanel(middle, panel('b'))!.at(-1)!.cells).toEqual([1, 2, 3]);
  });

  it('replaces a panel with the same id in place', () => {
    const placed = placeAnvilPanel(placeAnvilPanel([], panel('a'))!, { ...panel('a'), title: 'new' })!;
    expect(placed).toHaveLength(1);
    expect(placed[0]).toMatchObject({ title: 'new', cells: [1, 2, 3, 4, 5, 6, 7, 8, 9] });
  });

  it('lays all panels out again when no cell is free, up to nine', () => {
    let panels: AnvilPanel[] = [];
    for (let i = 1; i <= 3; i += 1) panels = placeAnvilPanel(panels, panel(`p${i}`))!;
    expect(cellsOfPanels(panels)).toEqual([[1, 4, 7], [2, 5, 8], [3, 6, 9]]);
    for (let i = 4; i <= 9; i += 1) panels = placeAnvilPanel(panels, panel(`p${i}`))!;
    expect(cellsOfPanels(panels)).toEqual([[1], [2], [3], [4], [5], [6], [7], [8], [9]]);
    expect(placeAnvilPanel(panels, panel('tenth'))).toBeUndefined();
  });
});

describe('describeAnvilState', () => {
  it.each([
    [[], 'The Anvil is now empty.'],
    [validateAnvilPanels([{ id: 'map', type: 'image', title: 'Map' }]).panels, 'Anvil showing 1 panel: Map (image) on cell 1+2+3+4+5+6+7+8+9.'],
    [validateAnvilPanels([{ id: 'a', type: 'note' }, { id: 'b', type: 'note' }]).panels, 'Anvil showing 2 panels: a (note) on cell 1+2+3+4+5+6; b (note) on cell 7+8+9.'],
  ])('%#', (panels, text) => expect(describeAnvilState(panels)).toBe(text));
});

describe('chooseAnvilMonitor', () => {
  const left = { name: 'DUMMY0', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } };
  const right = { name: 'DUMMY1', position: { x: 1920, y: 0 }, size: { width: 1280, height: 1024 } };
  const unnamed = { name: '', position: { x: 1920, y: 0 }, size: { width: 1000, height: 800 } };

  it.each([
    ['two monitors, nothing remembered: the other one, maximised', [left, right], left, null, right, true],
    ['the remembered monitor is the main window’s: 80 % there', [left, right], left, 'DUMMY0', left, false],
    ['a remembered monitor that is gone', [left, right], left, 'DUMMY7', right, true],
    ['one monitor: 80 % centred', [left], left, null, left, false],
    ['a monitor without a name is known by its position', [left, unnamed], left, '1920,0', unnamed, true],
    ['no current monitor: the first', [left, right], null, null, left, true],
  ])('%s', (_name, monitors, current, remembered, chosen, maximize) => {
    const choice = chooseAnvilMonitor(monitors, current, remembered)!;
    expect(choice.monitor).toBe(chosen);
    expect(choice.maximize).toBe(maximize);
  });

  it('centres 80 % of the monitor when staying on it', () => {
    expect(chooseAnvilMonitor([right], right, null)).toMatchObject({ position: { x: 1920 + 128, y: 103 }, size: { width: 1024, height: 819 } });
  });

  it('gives none without monitors', () => expect(chooseAnvilMonitor([], null, null)).toBeUndefined());
});
