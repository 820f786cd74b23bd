// pdf.js behind the two things the digest needs: the text items of every page
// and a page rendered to a JPEG. The legacy build is the one that loads in the
// shell's Chromium 102; its worker, decoders and fonts are served from the
// embedded documents (see vite.config.ts) and passed by URL, since pdf.js reads
// them itself (by XMLHttpRequest on the program's scheme, where fetch fails).

import workerUrl from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';
import type { PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist/legacy/build/pdf.mjs';
import { pdfLayoutToMarkdown, type DigestStats, type PdfTextItem } from './pdf-layout';
import { cancelled } from './pdf-transcribe';

export const PDF_ASSETS = '/pdfjs/';
const RENDER_WIDTH = 1_500;
const JPEG_QUALITY = 0.85;
/** At most this many characters per page means a scan. */
const SCANNED_CHARS_PER_PAGE = 40;

let library: Promise<typeof import('pdfjs-dist/legacy/build/pdf.mjs')> | undefined;

function pdfjs() {
  library ??= import('pdfjs-dist/legacy/build/pdf.mjs').then((lib) => {
    lib.GlobalWorkerOptions.workerSrc = workerUrl;
    return lib;
  });
  return library;
}

export async function openPdf(bytes: Uint8Array): Promise<PDFDocumentProxy> {
  const lib = await pdfjs();
  const base = new URL(PDF_ASSETS, document.baseURI).href;
  return lib.getDocument({
    // pdf.js takes the buffer over to its worker: hand it a copy.
    data: bytes.slice(),
    isEvalSupported: false,
    wasmUrl: `${base}wasm/`,
    standardFontDataUrl: `${base}standard_fonts/`,
    cMapUrl: `${base}cmaps/`,
    cMapPacked: true,
    iccUrl: `${base}iccs/`,
  }).promise;
}

/** The non-empty text items of a page. Read through the stream's reader:
 *  `getTextContent()` iterates the stream with `for await`, which Chromium 102
 *  does not offer on a ReadableStream. */
export async function pageTextItems(page: PDFPageProxy): Promise<PdfTextItem[]> {
  const reader = page.streamTextContent().getReader();
  const items: PdfTextItem[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    for (const item of value.items as { str?: string; transform?: number[]; height?: number; width?: number }[]) {
      if (typeof item.str === 'string' && item.str !== '' && item.transform) {
        items.push({ str: item.str, transform: item.transform, height: item.height ?? 0, ...(typeof item.width === 'number' ? { width: item.width } : {}) });
      }
    }
  }
  return items;
}

/** The text layer as Markdown, or undefined when there is too little text (a scan). Read errors throw. */
export async function extractPdfText(doc: PDFDocumentProxy): Promise<{ markdown: string; stats: DigestStats } | undefined> {
  const pages: PdfTextItem[][] = [];
  let chars = 0;
  for (let n = 1; n <= doc.numPages; n += 1) {
    const items = await pageTextItems(await doc.getPage(n));
    chars += items.reduce((sum, item) => sum + item.str.length, 0);
    pages.push(items);
  }
  if (chars <= SCANNED_CHARS_PER_PAGE * doc.numPages) return undefined;
  const result = pdfLayoutToMarkdown(pages);
  return result.markdown.trim() === '' ? undefined : result;
}

/** One page as a 1,500 px wide JPEG data URL; the canvas is released at once. */
export async function renderPdfPage(doc: PDFDocumentProxy, n: number, signal: AbortSignal): Promise<string> {
  if (signal.aborted) throw cancelled();
  const page = await doc.getPage(n);
  const viewport = page.getViewport({ scale: RENDER_WIDTH / page.getViewport({ scale: 1 }).width });
  const canvas = document.createElement('canvas');
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  try {
    const context = canvas.getContext('2d');
    if (!context) throw new Error('could not get a 2D canvas context');
    const task = page.render({ canvas: null, canvasContext: context, viewport });
    const stop = () => task.cancel();
    signal.addEventListener('abort', stop);
    try {
      await task.promise;
    } catch (e) {
      if (signal.aborted) throw cancelled();
      throw e;
    } finally {
      signal.removeEventListener('abort', stop);
    }
    return canvas.toDataURL('image/jpeg', JPEG_QUALITY);
  } finally {
    canvas.width = 0;
    canvas.height = 0;
    page.cleanup();
  }
}
