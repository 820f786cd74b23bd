import { describe, expect, it } from 'vitest';
import { pdfLayoutToMarkdown, type PdfTextItem } from './pdf-layout';

const item = (str: string, x: number, y: number, height = 11): PdfTextItem => ({ str, transform: [height, 0, 0, height, x, y], height });

/** Two columns of `rows` runs each, left words "Lk", right words "Rk". */
function twoColumnPage(rows: number): PdfTextItem[] {
  const items: PdfTextItem[] = [];
  for (let k = 0; k < rows; k += 1) {
    items.push(item(`L${k} words`, 50, 700 - k * 14));
    items.push(item(`R${k} words`, 320, 700 - k * 14));
  }
  return items;
}

describe('pdfLayoutToMarkdown', () => {
  it('reads the left column before the right one', () => {
    const { markdown } = pdfLayoutToMarkdown([twoColumnPage(25)]);
    expect(markdown.indexOf('L24')).toBeLessThan(markdown.indexOf('R0'));
    expect(markdown).not.toMatch(/L0 words R0/);
  });

  it('a full-width title across the gutter leaves the columns as they are', () => {
    const title = { ...item('A title that runs across both columns of the page', 50, 740, 11), width: 500 };
    const { markdown } = pdfLayoutToMarkdown([[title, ...twoColumnPage(25)]]);
    expect(markdown.indexOf('L24')).toBeLessThan(markdown.indexOf('R0'));
  });

  it('a second column of a few lines, as on the last page of an article, is still a column', () => {
    const word = (str: string, x: number, y: number) => ({ ...item(str, x, y), width: 38 });
    const left = Array.from({ length: 30 }, (_, k) => [50, 90, 130, 170].map((x, w) => word(w === 0 ? `L${k}` : 'words', x, 700 - k * 14))).flat();
    const right = Array.from({ length: 4 }, (_, k) => word(`R${k} ends`, 320, 700 - k * 14));
    const { markdown } = pdfLayoutToMarkdown([[...left, ...right]]);
    expect(markdown.indexOf('L29')).toBeLessThan(markdown.indexOf('R0'));
  });

  it('keeps one column when there are too few items to look for a gutter', () => {
    const { markdown } = pdfLayoutToMarkdown([twoColumnPage(19)]);
    expect(markdown).toMatch(/L0 wordsR0 words L1/);
  });

  it('drops a running header from four pages but keeps it on three', () => {
    const page = (n: number) => [item('Annual Report 2026', 50, 780), item(`Body text of page ${n} goes here`, 50, 700)];
    const four = pdfLayoutToMarkdown([1, 2, 3, 4].map(page));
    expect(four.markdown).not.toContain('Annual Report');
    expect(four.stats.furnitureDropped).toBe(4);
    const three = pdfLayoutToMarkdown([1, 2, 3].map(page));
    expect(three.markdown.match(/Annual Report/g)).toHaveLength(3);
  });

  it.each(['7', '– 3 –', '| 12 |', ' - 4 - ', '—9—'])('drops the page-number line %j even on a short document', (number) => {
    const { markdown, stats } = pdfLayoutToMarkdown([[item('Some body text here', 50, 700), item(number, 300, 40)]]);
    expect(markdown).toBe('Some body text here');
    expect(stats.furnitureDropped).toBe(1);
  });

  it('keeps page numbers and headers when not stripping', () => {
    const { markdown } = pdfLayoutToMarkdown([[item('Body', 50, 700), item('– 3 –', 300, 40)]], { stripFurniture: false });
    expect(markdown).toContain('– 3 –');
  });

  it('makes a large title a top heading and joins its two lines', () => {
    const page = [
      item('The Long', 50, 760, 24),
      item('Title', 50, 730, 24),
      item('A body line that goes on and on without a stop', 50, 700),
      item('and ends here.', 50, 686),
    ];
    const { markdown, stats } = pdfLayoutToMarkdown([page]);
    expect(markdown).toBe('# The Long Title\n\nA body line that goes on and on without a stop and ends here.');
    expect(stats.headings).toBe(1);
  });

  it('makes a moderately larger line a second-level heading', () => {
    const { markdown } = pdfLayoutToMarkdown([[item('Section', 50, 760, 14), item('Body text that is long enough to be body.', 50, 700)]]);
    expect(markdown.startsWith('## Section\n\n')).toBe(true);
  });

  it.each([
    ['a 50-character line ending with a colon closes its paragraph', 'x'.repeat(49) + ':', true],
    ['a 60-character line ending with a full stop does not', 'x'.repeat(59) + '.', false],
    ['a short line ending with a closing quote closes it', 'He said “go.”', true],
    ['a short line without end punctuation does not', 'and then', false],
  ])('%s', (_name, first, closes) => {
    const { markdown } = pdfLayoutToMarkdown([[item(first, 50, 700), item('next line', 50, 686)]]);
    expect(markdown.includes('\n\n')).toBe(closes);
  });

  it('groups items within 2.5 units of y into one line ordered by x, blanks collapsed', () => {
    const { markdown, stats } = pdfLayoutToMarkdown([[item('world  ', 120, 701.5), item('hello ', 50, 700), item('   ', 200, 600)]]);
    expect(markdown).toBe('hello world');
    expect(stats.lines).toBe(1);
  });

  it('counts characters in and out', () => {
    const { stats } = pdfLayoutToMarkdown([[item('Body one.', 50, 700), item('– 1 –', 50, 40)]]);
    expect(stats).toMatchObject({ pages: 1, lines: 2, charsIn: 14, charsOut: 9 });
  });
});
