// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { TOO_MANY_IMAGES_TEXT, UNREADABLE_IMAGE_TEXT, fitWithin, formatAttachedFiles, gridLayout, keptBatch, textDocument } from './attachment-rules';
import { carriesFiles } from './file-drop';
import { readTextFiles } from './text-files';

describe('image sizes', () => {
  it.each([
    ['a 4000 × 3000 photo', 4000, 3000, { width: 1024, height: 768 }],
    ['a portrait', 1500, 3000, { width: 512, height: 1024 }],
    ['never enlarged', 300, 200, { width: 300, height: 200 }],
    ['rounded', 2000, 999, { width: 1024, height: 511 }],
    ['a hair-thin strip keeps a pixel', 5000, 2, { width: 1024, height: 1 }],
  ])('%s', (_n, w, h, want) => {
    expect(fitWithin(w, h, 1024)).toEqual(want);
  });

});

describe('which images of a batch are kept', () => {
  const read = (n: number, failAt: number[] = []) => Array.from({ length: n }, (_, i) => (failAt.includes(i) ? undefined : `img${i}`));
  it.each([
    ['all fit', 0, read(3), ['img0', 'img1', 'img2'], []],
    ['18 pending and 5 more keep 2', 18, read(5), ['img0', 'img1'], [TOO_MANY_IMAGES_TEXT]],
    ['a full message keeps none', 20, read(1), [], [TOO_MANY_IMAGES_TEXT]],
    ['an unreadable image leaves the others kept', 0, read(3, [1]), ['img0', 'img2'], [UNREADABLE_IMAGE_TEXT]],
    ['an unreadable image does not take a place under the limit', 18, read(3, [0]), ['img1', 'img2'], [UNREADABLE_IMAGE_TEXT]],
    ['both problems', 19, read(3, [2]), ['img0'], [TOO_MANY_IMAGES_TEXT, UNREADABLE_IMAGE_TEXT]],
  ])('%s', (_n, pending, batch, kept, problems) => {
    expect(keptBatch(pending, batch)).toEqual({ kept, problems });
  });
});

describe('documents', () => {
  it('a file with a NUL byte is skipped by name; the others of the drop are read', async () => {
    const problems: string[] = [];
    const files = [new File(['# Notes\nline'], 'notes.md', { type: 'text/markdown' }), new File(['ab\0cd'], 'blob.bin'), new File(['x'], 'photo.png', { type: 'image/png' }), new File(['plain'], '')];
    expect(await readTextFiles(files, (t) => problems.push(t))).toEqual([
      { name: 'notes.md', content: '# Notes\nline' },
      { name: 'file', content: 'plain' },
    ]);
    expect(problems).toEqual(["blob.bin doesn't look like a text file, so it was skipped."]);
  });

  it('a PDF is not read as text: the user is told how to import it', async () => {
    const problems: string[] = [];
    const files = [new File(['%PDF-1.7 text-like'], 'Book.PDF'), new File(['%PDF'], 'scan', { type: 'application/pdf' }), new File(['ok'], 'a.txt')];
    expect(await readTextFiles(files, (t) => problems.push(t))).toEqual([{ name: 'a.txt', content: 'ok' }]);
    expect(problems).toEqual([
      'Book.PDF is a PDF, so it was not attached — turn it into a document on the Artifacts page with ⇄ Convert artifact.',
      'scan is a PDF, so it was not attached — turn it into a document on the Artifacts page with ⇄ Convert artifact.',
    ]);
  });

  it('a read failure is reported by name', async () => {
    const broken = { name: 'gone.txt', type: 'text/plain', text: () => Promise.reject(new Error('EIO')) } as unknown as File;
    const problems: string[] = [];
    expect(await readTextFiles([broken], (t) => problems.push(t))).toEqual([]);
    expect(problems).toEqual(["Couldn't read gone.txt."]);
  });

  it('the attachment text fences each document under its name', () => {
    expect(formatAttachedFiles([{ name: 'a.md', content: 'one' }, { name: 'b.txt', content: 'two\nlines' }])).toBe(
      '\n\n[Attached file: a.md]\n```\none\n```\n\n[Attached file: b.txt]\n```\ntwo\nlines\n```',
    );
    expect(textDocument('', 'x')).toEqual({ name: 'file', content: 'x' });
  });
});

describe('the stitched grid', () => {
  it('five images make a 3 × 2 grid of 2,344 × 1,618 px with the sixth cell empty', () => {
    const g = gridLayout(Array.from({ length: 5 }, () => ({ width: 1024, height: 768 })));
    expect([g.columns, g.rows, g.width, g.height, g.cells.length]).toEqual([3, 2, 2344, 1618, 5]);
    expect(g.cells[4]).toEqual({ label: 'Image 5', labelX: 790, labelY: 832, x: 788, y: 936, width: 768, height: 576 });
  });

  it.each([
    ['one image', 1, [1, 1, 788, 814]],
    ['two side by side', 2, [2, 1, 1566, 814]],
    ['ten', 10, [4, 3, 3122, 2422]],
  ])('%s', (_n, n, [columns, rows, width, height]) => {
    const g = gridLayout(Array.from({ length: n }, () => ({ width: 10, height: 10 })));
    expect([g.columns, g.rows, g.width, g.height]).toEqual([columns, rows, width, height]);
  });

  it('a small image is centred in its cell, not enlarged', () => {
    expect(gridLayout([{ width: 100, height: 50 }]).cells[0]).toMatchObject({ x: 10 + 334, y: 10 + 26 + 359, width: 100, height: 50 });
  });
});

it.each([
  [['Files'], true],
  [[], true],
  [['text/plain'], false],
])('a drag of %j counts as files: %s', (types, want) => {
  expect(carriesFiles(types)).toBe(want);
});
