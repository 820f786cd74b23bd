// Lays a PDF's text items out into Markdown: columns read one after the
// other, running headers, footers and page numbers dropped, headings taken
// from font size. Pure, so every layout rule is testable on synthetic pages.

export interface PdfTextItem {
  str: string;
  /** Six numbers; index 4 is x, index 5 is y (PDF space, y grows upwards). */
  transform: number[];
  height: number;
  /** How far the item runs to the right, when the reader says. */
  width?: number;
}

export interface LayoutLine {
  text: string;
  size: number;
  y: number;
  page: number;
}

export interface DigestStats {
  pages: number;
  lines: number;
  headings: number;
  furnitureDropped: number;
  charsIn: number;
  charsOut: number;
}

export interface LayoutOptions {
  stripFurniture?: boolean;
  headingRatio?: number;
}

const GUTTER_MIN_ITEMS = 40;
const GUTTER_BINS = 40;
const SAME_LINE_Y = 2.5;
/** Lines of one column start within this much of each other. */
const SAME_EDGE_X = 1.5;
const PAGE_NUMBER = /^[\s|\-–—]*\d{1,4}[\s|\-–—]*$/;

const xOf = (item: PdfTextItem) => item.transform[4];
const yOf = (item: PdfTextItem) => item.transform[5];
const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

const chars = (list: readonly PdfTextItem[]) => list.reduce((sum, item) => sum + item.str.length, 0);

/**
 * The x of a two-column gutter, or undefined for a single column. Item starts
 * alone can leave a gap in one column of text too (a ligature or a change of
 * font starts a new item mid-line), so a gap that most of the page's text runs
 * across is no gutter; nor is one whose right side is no second column.
 */
export function findGutter(items: readonly PdfTextItem[]): number | undefined {
  const gutter = startGap(items);
  if (gutter === undefined) return undefined;
  const across = items.filter((item) => xOf(item) < gutter && xOf(item) + (item.width ?? 0) > gutter);
  if (chars(across) * 2 > chars(items)) return undefined;
  return isSecondColumn(items.filter((item) => item.str.trim() !== ''), gutter) ? gutter : undefined;
}

/**
 * Whether the text right of `gutter` reads as a column of its own: a third of
 * the page's text or more, or at least three lines, most of the right side's,
 * that start at one x beside lines of the left column (and do not go on from
 * the left part of their own line). On a page of one column
 * the items that start right of the middle are inline code or words after it
 * (starting wherever the line puts them) or a listing's indented lines (in the
 * gaps between the left side's lines); read as a column they would leave
 * their sentences.
 */
function isSecondColumn(text: readonly PdfTextItem[], gutter: number): boolean {
  const right = text.filter((item) => xOf(item) >= gutter);
  if (chars(right) * 3 >= chars(text)) return true;
  const left = text.filter((item) => xOf(item) < gutter);
  const starts = lineGroups(right).map((line) => ({ x: Math.min(...line.items.map(xOf)), line }));
  // Beside the left column, not going on from its own line's left part.
  const beside = ({ x, line }: { x: number; line: { y: number; items: PdfTextItem[] } }) => {
    const height = Math.max(...line.items.map((item) => item.height));
    const sameLine = left.filter((item) => Math.abs(yOf(item) - line.y) <= SAME_LINE_Y);
    if (sameLine.length > 0 && x - Math.max(...sameLine.map((item) => xOf(item) + (item.width ?? 0))) < height / 2) return false;
    return left.some((item) => Math.abs(yOf(item) - line.y) <= height);
  };
  const column = Math.max(0, ...starts.map(({ x }) => starts.filter((start) => Math.abs(start.x - x) <= SAME_EDGE_X && beside(start)).length));
  return column >= 3 && column >= 0.6 * starts.length;
}

/** The middle of the longest run of bins in the middle of the page where no item starts. */
function startGap(items: readonly PdfTextItem[]): number | undefined {
  const xs = items.map(xOf).filter((x) => Number.isFinite(x));
  if (xs.length < GUTTER_MIN_ITEMS) return undefined;
  const min = Math.min(...xs);
  const range = Math.max(...xs) - min;
  if (!(range > 0)) return undefined;
  const width = range / GUTTER_BINS;
  const counts = new Array<number>(GUTTER_BINS).fill(0);
  for (const x of xs) counts[Math.min(GUTTER_BINS - 1, Math.floor((x - min) / width))] += 1;
  let best = { start: -1, length: 0 };
  let run = { start: -1, length: 0 };
  for (let bin = 0; bin < GUTTER_BINS; bin += 1) {
    const left = (bin * width) / range;
    if (counts[bin] === 0 && left >= 0.3 && left <= 0.7) {
      run = run.length > 0 && run.start + run.length === bin ? { start: run.start, length: run.length + 1 } : { start: bin, length: 1 };
      if (run.length > best.length) best = run;
    } else {
      run = { start: -1, length: 0 };
    }
  }
  if (best.length < 2) return undefined;
  return min + (best.start + best.length / 2) * width;
}

/** Items on one line (within SAME_LINE_Y of its first), top line first. */
function lineGroups(items: readonly PdfTextItem[]): { y: number; items: PdfTextItem[] }[] {
  const groups: { y: number; items: PdfTextItem[] }[] = [];
  for (const item of items) {
    const y = yOf(item);
    const group = groups.find((g) => Math.abs(g.y - y) <= SAME_LINE_Y);
    if (group) group.items.push(item);
    else groups.push({ y, items: [item] });
  }
  return groups.sort((a, b) => b.y - a.y);
}

function columnLines(items: readonly PdfTextItem[], page: number): LayoutLine[] {
  const lines: LayoutLine[] = [];
  for (const group of lineGroups(items)) {
    const ordered = [...group.items].sort((a, b) => xOf(a) - xOf(b));
    const text = collapse(ordered.map((i) => i.str).join(''));
    if (!text) continue;
    lines.push({ text, size: Math.max(...ordered.map((i) => i.height)), y: group.y, page });
  }
  return lines;
}

/** A page's lines: the left column's, then the right column's. */
export function pageLines(items: readonly PdfTextItem[], page: number): LayoutLine[] {
  const gutter = findGutter(items);
  if (gutter === undefined) return columnLines(items, page);
  const left = items.filter((i) => xOf(i) < gutter);
  const right = items.filter((i) => !(xOf(i) < gutter));
  return [...columnLines(left, page), ...columnLines(right, page)];
}

function bodySize(lines: readonly LayoutLine[]): number {
  const chars = new Map<number, number>();
  for (const line of lines) {
    if (!(line.size > 0)) continue;
    const size = Math.round(line.size * 2) / 2;
    chars.set(size, (chars.get(size) ?? 0) + line.text.length);
  }
  let best: number | undefined;
  for (const [size, count] of chars) if (best === undefined || count > chars.get(best)!) best = size;
  return best ?? 1;
}

/** Lower-cased texts of short lines repeated on enough pages to be running heads. */
function repeatedLines(lines: readonly LayoutLine[], pages: number): Set<string> {
  const seenOn = new Map<string, Set<number>>();
  for (const line of lines) {
    if (line.text.length > 60) continue;
    const key = line.text.toLowerCase();
    const on = seenOn.get(key) ?? new Set<number>();
    on.add(line.page);
    seenOn.set(key, on);
  }
  const needed = Math.max(3, Math.floor(0.25 * pages));
  return new Set([...seenOn].filter(([, on]) => on.size >= needed).map(([key]) => key));
}

const closesParagraph = (text: string) => text.length < 55 && /[.!?:”"'’]$/.test(text);

export function pdfLayoutToMarkdown(
  pages: readonly (readonly PdfTextItem[])[],
  options: LayoutOptions = {},
): { markdown: string; stats: DigestStats } {
  const strip = options.stripFurniture ?? true;
  const headingRatio = options.headingRatio ?? 1.25;
  const lines = pages.flatMap((items, index) => pageLines(items, index + 1));
  const body = bodySize(lines);
  const repeated = strip && pages.length >= 4 ? repeatedLines(lines, pages.length) : new Set<string>();
  const isFurniture = (line: LayoutLine) =>
    strip && (PAGE_NUMBER.test(line.text) || repeated.has(line.text.toLowerCase()));

  const blocks: string[] = [];
  let paragraph: string[] = [];
  let lastHeading: { index: number; size: number; page: number } | undefined;
  const stats: DigestStats = { pages: pages.length, lines: lines.length, headings: 0, furnitureDropped: 0, charsIn: 0, charsOut: 0 };
  const closeParagraph = () => {
    if (paragraph.length > 0) blocks.push(collapse(paragraph.join(' ')));
    paragraph = [];
  };

  for (const line of lines) {
    stats.charsIn += line.text.length;
    if (isFurniture(line)) {
      stats.furnitureDropped += 1;
      continue;
    }
    const ratio = line.size / body;
    if (ratio >= headingRatio && line.text.length <= 80) {
      closeParagraph();
      if (lastHeading && lastHeading.index === blocks.length - 1 && lastHeading.size === line.size && lastHeading.page === line.page) {
        blocks[lastHeading.index] += ` ${line.text}`;
      } else {
        blocks.push(`${ratio >= 1.6 * headingRatio ? '#' : '##'} ${line.text}`);
        lastHeading = { index: blocks.length - 1, size: line.size, page: line.page };
        stats.headings += 1;
      }
      continue;
    }
    lastHeading = undefined;
    paragraph.push(line.text);
    if (closesParagraph(line.text)) closeParagraph();
  }
  closeParagraph();
  const markdown = blocks.join('\n\n').replace(/\n{3,}/g, '\n\n').trim();
  stats.charsOut = markdown.length;
  return { markdown, stats };
}
