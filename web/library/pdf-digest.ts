// A PDF into one Library document: the text layer when it has one (free),
// else its pages transcribed by the chosen vision model. Nothing is saved on
// failure or cancel; every step reports its progress text.

import type { PDFDocumentProxy } from 'pdfjs-dist/legacy/build/pdf.mjs';
import type { DigestStats } from './pdf-layout';
import { estimateTranscriptionCost, findPdfReaderModel, PDF_READER_MODELS, readerKeyMissing } from './pdf-models';
import { transcribePages, type TranscribeDeps, type TranscriptionProgress, type TranscriptionResult } from './pdf-transcribe';
import type { ProviderAccess } from '../models/key-fields';

export interface DigestedDocument {
  name: string;
  content: string;
  note: string;
}

export interface PdfAccess {
  open(bytes: Uint8Array): Promise<PDFDocumentProxy>;
  extractText(doc: PDFDocumentProxy): Promise<{ markdown: string; stats: DigestStats } | undefined>;
  renderPage(doc: PDFDocumentProxy, page: number, signal: AbortSignal): Promise<string>;
}

export interface DigestDeps {
  settings: ProviderAccess;
  pdf: PdfAccess;
  send: TranscribeDeps['send'];
  onProgress(text: string): void;
  signal: AbortSignal;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** The file name without a final ".pdf" in any case, or "Digested PDF". */
export function digestName(fileName: string): string {
  return fileName.replace(/\.pdf$/i, '').trim() || 'Digested PDF';
}

export function textLayerNote(stats: DigestStats): string {
  const smaller = stats.charsIn > 0 ? Math.round((1 - stats.charsOut / stats.charsIn) * 100) : 0;
  // Markdown's heading and list marks can make the text a little longer than the page's.
  const change = smaller < 0 ? `${-smaller}% larger` : `${smaller}% smaller`;
  return `text layer — extracted directly, no AI cost · ${stats.pages} pages, ${stats.headings} headings, ${stats.furnitureDropped} lines of page furniture removed (${change}), body text verbatim`;
}

export function transcriptionNote(result: TranscriptionResult, modelLabel: string): string {
  let note = `${result.pagesDone}/${result.pagesTotal} pages via ${modelLabel}`;
  if (result.emptyPages.length > 0) note += ` · ${plural(result.emptyPages.length, 'page')} returned nothing: ${result.emptyPages.join(', ')}`;
  if (result.failedPages.length > 0) note += ` · ${plural(result.failedPages.length, 'page')} failed: ${result.failedPages.join(', ')}`;
  return note;
}

export function transcriptionProgressText(p: TranscriptionProgress, estimate: number | undefined): string {
  if (!p.sending) return `Rendering pages… ${p.rendered}/${p.total}`;
  return `Transcribing ${p.done}/${p.total}${estimate === undefined ? '' : ` · ~$${estimate.toFixed(3)}`}`;
}

export async function digestPdf(fileName: string, bytes: Uint8Array, modelId: string, deps: DigestDeps): Promise<DigestedDocument> {
  const model = findPdfReaderModel(modelId) ?? PDF_READER_MODELS[0];
  // The key of the provider the transcription would call is checked first,
  // so a scan never gets as far as rendering only to fail on the request.
  const missing = readerKeyMissing(model, deps.settings);
  if (missing) throw new Error(missing);
  deps.onProgress('Reading the PDF…');
  const doc = await deps.pdf.open(bytes);
  try {
    // A text layer that cannot be read fails here rather than falling through to paid transcription.
    const text = await deps.pdf.extractText(doc);
    let markdown: string;
    let note: string;
    if (text) {
      markdown = text.markdown;
      note = textLayerNote(text.stats);
    } else {
      if (doc.numPages === 0) throw new Error('no pages found');
      deps.onProgress('Rendering pages…');
      const estimate = estimateTranscriptionCost(doc.numPages, model.id);
      const result = await transcribePages(
        model.id,
        doc.numPages,
        {
          renderPage: (page, signal) => deps.pdf.renderPage(doc, page, signal),
          send: deps.send,
          onProgress: (p) => deps.onProgress(transcriptionProgressText(p, estimate)),
        },
        deps.signal,
      );
      markdown = result.markdown;
      note = transcriptionNote(result, model.label);
    }
    return { name: digestName(fileName), content: `<!-- digested from ${fileName} — ${note} -->\n\n${markdown}`, note };
  } finally {
    void doc.destroy();
  }
}

export const digestFailureText = (e: unknown) => `PDF digest failed: ${(e instanceof Error ? e.message : String(e)).slice(0, 200)}`;
