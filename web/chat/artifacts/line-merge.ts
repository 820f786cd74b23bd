// Line diff and three-way merge of two parallel edits of one document. Written
// here rather than taken from a diff library because the librarian's merge
// depends on these exact hunks: an LCS walk that prefers the first side on a
// tie, and regions that absorb every overlapping hunk of either side.

export interface Hunk {
  /** Base (first side) lines [aStart, aEnd) became other-side lines [bStart, bEnd). */
  aStart: number;
  aEnd: number;
  bStart: number;
  bEnd: number;
}

export interface MergeConflict {
  base: string;
  ours: string;
  theirs: string;
  slot: number;
}

export const DIFF_CELL_CAP = 4_000_000;

const lines = (text: string) => text.split('\n');

export function lineDiff(a: readonly string[], b: readonly string[]): Hunk[] {
  let pre = 0;
  while (pre < a.length && pre < b.length && a[pre] === b[pre]) pre++;
  let post = 0;
  while (post < a.length - pre && post < b.length - pre && a[a.length - 1 - post] === b[b.length - 1 - post]) post++;
  const n = a.length - pre - post;
  const m = b.length - pre - post;
  if (!n && !m) return [];
  if (!n || !m || n * m > DIFF_CELL_CAP) return [{ aStart: pre, aEnd: pre + n, bStart: pre, bEnd: pre + m }];

  // lcs[i * (m + 1) + j]: longest common subsequence of the middles from line i and line j on.
  const w = m + 1;
  const lcs = new Uint32Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      lcs[i * w + j] = a[pre + i] === b[pre + j] ? lcs[(i + 1) * w + j + 1] + 1 : Math.max(lcs[(i + 1) * w + j], lcs[i * w + j + 1]);
    }
  }
  const hunks: Hunk[] = [];
  let open: { i: number; j: number } | undefined;
  const close = (i: number, j: number) => {
    if (open) hunks.push({ aStart: pre + open.i, aEnd: pre + i, bStart: pre + open.j, bEnd: pre + j });
    open = undefined;
  };
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[pre + i] === b[pre + j]) {
      close(i, j);
      i++;
      j++;
      continue;
    }
    open ??= { i, j };
    if (lcs[(i + 1) * w + j] >= lcs[i * w + j + 1]) i++;
    else j++;
  }
  // Lines left on either side after the walk are changed lines even when the last step was an equal line.
  if (i < n || j < m) open ??= { i, j };
  close(n, m);
  return hunks;
}

export function diffStats(a: string, b: string): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const h of lineDiff(lines(a), lines(b))) {
    added += h.bEnd - h.bStart;
    removed += h.aEnd - h.aStart;
  }
  return { added, removed };
}

export interface DiffBlock {
  type: 'eq' | 'del' | 'ins';
  lines: string[];
}

export function diffBlocks(a: string, b: string): DiffBlock[] {
  const la = lines(a);
  const lb = lines(b);
  const blocks: DiffBlock[] = [];
  const push = (type: DiffBlock['type'], part: string[]) => {
    if (part.length) blocks.push({ type, lines: part });
  };
  let at = 0;
  for (const h of lineDiff(la, lb)) {
    push('eq', la.slice(at, h.aStart));
    push('del', la.slice(h.aStart, h.aEnd));
    push('ins', lb.slice(h.bStart, h.bEnd));
    at = h.aEnd;
  }
  push('eq', la.slice(at));
  return blocks;
}

export const slotLine = (slot: number) => `\u0000SLOT:${slot}\u0000`;
const SLOT = /\u0000SLOT:(\d+)\u0000/g;

type SideHunk = Hunk & { side: 0 | 1 };

/** Merges `theirs` into `ours` over their common `base`: changes of one side are taken in code; a region both changed differently becomes a slot line and a conflict. */
export function threeWayMerge(base: string, ours: string, theirs: string): { merged: string; conflicts: MergeConflict[]; clean: number } {
  const b = lines(base);
  const sides = [lines(ours), lines(theirs)];
  const all: SideHunk[] = [
    ...lineDiff(b, sides[0]).map((h) => ({ ...h, side: 0 as const })),
    ...lineDiff(b, sides[1]).map((h) => ({ ...h, side: 1 as const })),
  ].sort((x, y) => x.aStart - y.aStart || x.side - y.side);
  const shift = [0, 0];
  const out: string[] = [];
  const conflicts: MergeConflict[] = [];
  let clean = 0;
  let pos = 0;
  for (let k = 0; k < all.length; ) {
    const start = all[k].aStart;
    let end = all[k].aEnd;
    const members = [all[k++]];
    while (k < all.length && all[k].aStart < end) {
      end = Math.max(end, all[k].aEnd);
      members.push(all[k++]);
    }
    out.push(...b.slice(pos, start));
    const texts = [0, 1].map((s) => {
      const growth = members.filter((h) => h.side === s).reduce((sum, h) => sum + (h.bEnd - h.bStart) - (h.aEnd - h.aStart), 0);
      const from = start + shift[s];
      const part = sides[s].slice(from, end + shift[s] + growth);
      shift[s] += growth;
      return part;
    });
    const changed = [0, 1].map((s) => members.some((h) => h.side === s));
    if (changed[0] && changed[1] && texts[0].join('\n') !== texts[1].join('\n')) {
      const slot = conflicts.length;
      conflicts.push({ base: b.slice(start, end).join('\n'), ours: texts[0].join('\n'), theirs: texts[1].join('\n'), slot });
      out.push(slotLine(slot));
    } else {
      out.push(...(changed[0] ? texts[0] : texts[1]));
      clean++;
    }
    pos = end;
  }
  out.push(...b.slice(pos));
  return { merged: out.join('\n'), conflicts, clean };
}

/** Each slot line replaced by its resolution (empty when there is none). */
export const fillMergeSlots = (merged: string, resolutions: readonly string[]) => merged.replace(SLOT, (_m, n: string) => resolutions[Number(n)] ?? '');
