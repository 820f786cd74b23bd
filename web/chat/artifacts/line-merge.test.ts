import { describe, expect, it } from 'vitest';
import { diffBlocks, diffStats, fillMergeSlots, lineDiff, slotLine, threeWayMerge } from './line-merge';

const L = (text: string) => text.split('\n');

describe('lineDiff', () => {
  it.each([
    ['identical texts', 'a\nb', 'a\nb', []],
    ['a changed middle line', 'a\nb\nc', 'a\nB\nc', [{ aStart: 1, aEnd: 2, bStart: 1, bEnd: 2 }]],
    ['an insertion', 'a\nc', 'a\nb\nc', [{ aStart: 1, aEnd: 1, bStart: 1, bEnd: 2 }]],
    ['a deletion', 'a\nb\nc', 'a\nc', [{ aStart: 1, aEnd: 2, bStart: 1, bEnd: 1 }]],
    // The trailing "x" after the equal "y" stays a change of its own.
    ['swapped lines', 'x\ny', 'y\nx', [{ aStart: 0, aEnd: 1, bStart: 0, bEnd: 0 }, { aStart: 2, aEnd: 2, bStart: 1, bEnd: 2 }]],
    ['two separate changes', 'a\nb\nc\nd\ne', 'a\nB\nc\nD\ne', [{ aStart: 1, aEnd: 2, bStart: 1, bEnd: 2 }, { aStart: 3, aEnd: 4, bStart: 3, bEnd: 4 }]],
  ])('%s', (_name, a, b, hunks) => {
    expect(lineDiff(L(a), L(b))).toEqual(hunks);
  });

  it('middles of 2,001 and 2,000 lines are past the cell cap and diff as one hunk', () => {
    const a = ['head', ...Array.from({ length: 2001 }, (_, i) => `a${i}`), 'tail'];
    const b = ['head', ...Array.from({ length: 2000 }, (_, i) => (i % 2 ? `a${i}` : `b${i}`)), 'tail'];
    expect(lineDiff(a, b)).toEqual([{ aStart: 1, aEnd: 2002, bStart: 1, bEnd: 2001 }]);
  });

  it('counts and blocks follow the hunks', () => {
    expect(diffStats('x\ny', 'y\nx')).toEqual({ added: 1, removed: 1 });
    expect(diffStats('a\nb\nc', 'a\nB\nB2\nc')).toEqual({ added: 2, removed: 1 });
    expect(diffBlocks('a\nb\nc', 'a\nB\nc')).toEqual([
      { type: 'eq', lines: ['a'] },
      { type: 'del', lines: ['b'] },
      { type: 'ins', lines: ['B'] },
      { type: 'eq', lines: ['c'] },
    ]);
  });
});

describe('threeWayMerge', () => {
  it.each([
    ['both sides inserting after the same line', 'a\nc', 'a\nb1\nc', 'a\nb2\nc', 'a\nb1\nb2\nc', 2],
    ['disjoint edits', 'a\nb\nc\nd', 'A\nb\nc\nd', 'a\nb\nc\nD', 'A\nb\nc\nD', 2],
    ['identical sides', 'a\nb', 'a\nB', 'a\nB', 'a\nB', 1],
    ['only theirs changed', 'a\nb', 'a\nb', 'a\nb\nc', 'a\nb\nc', 1],
    ['a deletion on one side and an edit elsewhere on the other', 'a\nb\nc\nd', 'a\nc\nd', 'a\nb\nc\nD', 'a\nc\nD', 2],
  ])('%s merges in code', (_name, base, ours, theirs, merged, clean) => {
    expect(threeWayMerge(base, ours, theirs)).toEqual({ merged, conflicts: [], clean });
  });

  it('a region both sides changed differently becomes one slot line and one conflict', () => {
    const result = threeWayMerge('a\nb\nc', 'a\nB1\nc', 'a\nB2\nc');
    expect(result).toEqual({ merged: `a\n${slotLine(0)}\nc`, conflicts: [{ base: 'b', ours: 'B1', theirs: 'B2', slot: 0 }], clean: 0 });
    expect(fillMergeSlots(result.merged, ['B1 and B2'])).toBe('a\nB1 and B2\nc');
    expect(fillMergeSlots(result.merged, [])).toBe('a\n\nc');
  });

  it('overlapping hunks of both sides grow one region, taken by each side after its earlier changes', () => {
    const base = 'h\n1\n2\n3\nt';
    const ours = 'H\nh\n1\nX\n3\nt'; // an insertion before, then line 2 changed
    const theirs = 'h\n1\nY\nZ\nt'; // lines 2–3 changed
    const { merged, conflicts } = threeWayMerge(base, ours, theirs);
    expect(conflicts).toEqual([{ base: '2\n3', ours: 'X\n3', theirs: 'Y\nZ', slot: 0 }]);
    expect(merged).toBe(`H\nh\n1\n${slotLine(0)}\nt`);
  });

  it('texts over the cell cap usually merge as one conflict', () => {
    const base = Array.from({ length: 2001 }, (_, i) => `l${i}`).join('\n');
    const ours = Array.from({ length: 2000 }, (_, i) => `o${i}`).join('\n');
    const theirs = Array.from({ length: 2000 }, (_, i) => `t${i}`).join('\n');
    expect(threeWayMerge(base, ours, theirs).conflicts).toHaveLength(1);
  });
});
