// @vitest-environment node
// Real PDFs read by pdf.js as the import reads them: pages printed by
// Chromium (fixtures/*.html, printed with `chromium --headless
// --no-pdf-header-footer --print-to-pdf`), and small hand-made text layers
// for the scan threshold.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';
import { extractPdfText } from './pdf-document';

const fonts = fileURLToPath(new URL('../node_modules/pdfjs-dist/standard_fonts/', import.meta.url));
const read = (data: Uint8Array) => pdfjs.getDocument({ data, isEvalSupported: false, standardFontDataUrl: fonts }).promise;
const fixture = (name: string) => read(new Uint8Array(readFileSync(new URL(`./fixtures/${name}`, import.meta.url))));

/** A PDF whose pages each show one run of text in Helvetica. */
function textPdf(pages: readonly string[]): Uint8Array {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids: string[] = [];
  for (const text of pages) {
    const stream = `BT /F1 12 Tf 50 700 Td (${text}) Tj ET`;
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${objects.length} 0 R >>`);
    kids.push(`${objects.length} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages.length} >>`;
  let body = '%PDF-1.4\n';
  const offsets = objects.map((object, i) => {
    const at = body.length;
    body += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(body);
}

describe('text layers printed by Chromium', () => {
  it('a single column keeps its reading order, though ligatures start new text items mid-line', async () => {
    const { markdown } = (await extractPdfText(await fixture('one-column.pdf')))!;
    expect(markdown).toContain('busy towns, and the fishing guilds of the coast decided who could sail');
    expect(markdown).toContain('thin boards of fir that survive in the town archive.');
    expect(markdown).toMatch(/kept the fleet in good repair, so that no family/);
    expect(markdown.endsWith('flags flying from every mast.')).toBe(true);
  });

  it('two columns are read one after the other', async () => {
    const { markdown } = (await extractPdfText(await fixture('two-column.pdf')))!;
    const at = (word: string) => markdown.indexOf(word);
    expect(at('LEFTSTART')).toBeGreaterThan(at('Field Notes'));
    expect(at('LEFTEND')).toBeGreaterThan(at('LEFTSTART'));
    expect(at('RIGHTSTART')).toBeGreaterThan(at('LEFTEND'));
    expect(at('RIGHTEND')).toBeGreaterThan(at('RIGHTSTART'));
    expect(markdown).toContain('the snow had just left the high meadows.');
  });

  // Mostly a listing: no item starts in the middle of the page, and the few
  // that start right of it (inline code and what follows on its line, the
  // listing's indented lines) are no second column.
  it('a single column whose inline code and listing lines start right of the middle keeps its sentences', async () => {
    const { markdown } = (await extractPdfText(await fixture('code-listing.pdf')))!;
    expect(markdown).toContain('errorDescription argument of the type called char *, pointing to a pre-allocated buffer');
    expect(markdown).toContain('the listing below declares as char text[256], which the call fills in.');
    expect(markdown).toMatch(/int length; see the next call for the length result = create\(/);
    expect(markdown.indexOf('and its length')).toBeLessThan(markdown.indexOf('## Error codes'));
  });
});

describe('the scan threshold', () => {
  // A different letter on each page, so no page's text reads as a running head.
  const pages = (chars: number[]) => chars.map((n, i) => String.fromCharCode(97 + i).repeat(n));
  it.each([
    ['40 characters on each of 10 pages is a scan', pages(Array(10).fill(40)), false],
    ['one character more is a text layer', pages([41, ...Array(9).fill(40)]), true],
    ['390 characters over 10 pages is a scan', pages(Array(10).fill(39)), false],
  ])('%s', async (_, texts, text) => {
    const result = await extractPdfText(await read(textPdf(texts)));
    expect(result !== undefined).toBe(text);
  });
});
