import { describe, expect, it, vi } from 'vitest';
import type { PDFDocumentProxy } from 'pdfjs-dist/legacy/build/pdf.mjs';
import { createConversation } from '../storage/conversation';
import { ensureLibraryChat } from '../store/library-chat';
import { digestName, digestPdf, textLayerNote, type DigestDeps, type PdfAccess } from './pdf-digest';

const KEYS = { apiKey: 'venice-key', openrouterApiKey: 'or-key' };
const fakeDoc = (pages: number) => ({ numPages: pages, destroy: async () => undefined }) as unknown as PDFDocumentProxy;

function deps(pdf: Partial<PdfAccess>, send: DigestDeps['send'] = vi.fn(async () => 'text'), settings: object = KEYS) {
  const progress: string[] = [];
  const d: DigestDeps = {
    settings,
    pdf: {
      open: async () => fakeDoc(12),
      extractText: async () => undefined,
      renderPage: async () => 'data:image/jpeg;base64,x',
      ...pdf,
    },
    send,
    onProgress: (t) => progress.push(t),
    signal: new AbortController().signal,
  };
  return { d, progress, send };
}

describe('digestPdf', () => {
  it('takes the text layer without any model call', async () => {
    const { d, send } = deps({
      extractText: async () => ({
        markdown: '# Title\n\nBody.',
        stats: { pages: 5, lines: 200, headings: 1, furnitureDropped: 10, charsIn: 1000, charsOut: 800 },
      }),
    });
    const doc = await digestPdf('Report.PDF', new Uint8Array(), 'openai/gpt-5.6-luna', d);
    expect(doc.name).toBe('Report');
    expect(doc.content).toBe(
      '<!-- digested from Report.PDF — text layer — extracted directly, no AI cost · 5 pages, 1 headings, 10 lines of page furniture removed (20% smaller), body text verbatim -->\n\n# Title\n\nBody.',
    );
    expect(send).not.toHaveBeenCalled();
  });

  it.each([
    [1000, 800, '(20% smaller)'],
    [1000, 1020, '(2% larger)'],
    [0, 0, '(0% smaller)'],
  ])('the text layer of %i characters giving %i says %s', (charsIn, charsOut, said) => {
    expect(textLayerNote({ pages: 1, lines: 1, headings: 0, furnitureDropped: 0, charsIn, charsOut })).toContain(said);
  });

  it('names empty pages of a scan in its note and counts them out', async () => {
    const send = vi.fn(async (r: { messages: { content: string }[] }) => (r.messages[0].content.includes('pages 7–12') ? '' : 'page text'));
    const { d, progress } = deps({}, send);
    const doc = await digestPdf('scan.pdf', new Uint8Array(), 'z-ai-glm-5v-turbo', d);
    expect(doc.note).toBe('6/12 pages via GLM 5V Turbo · 6 pages returned nothing: 7, 8, 9, 10, 11, 12');
    expect(progress).toContain('Transcribing 0/12 · ~$0.062');
    expect(progress).toContain('Rendering pages… 1/12');
  });

  it('fails on a text layer that cannot be read instead of paying for transcription', async () => {
    const { d, send } = deps({ extractText: async () => Promise.reject(new Error('readableStream is not async iterable')) });
    await expect(digestPdf('a.pdf', new Uint8Array(), 'z-ai-glm-5v-turbo', d)).rejects.toThrow('readableStream is not async iterable');
    expect(send).not.toHaveBeenCalled();
  });

  it.each([
    ['openai/gpt-5.6-luna', { apiKey: 'v' }, 'GPT-5.6 Luna needs an OpenRouter key — add one in Settings, or pick a Venice model.'],
    ['qwen3-5-9b', { openrouterApiKey: 'o' }, 'Qwen 3.5 9B needs a Venice key — add one in Settings, or pick an OpenRouter model.'],
  ])('checks the key of the provider %s is served by before reading', async (model, settings, text) => {
    const open = vi.fn(async () => fakeDoc(1));
    const { d } = deps({ open }, undefined, settings);
    await expect(digestPdf('a.pdf', new Uint8Array(), model, d)).rejects.toThrow(text);
    expect(open).not.toHaveBeenCalled();
  });

  it.each([
    ['Report.PDF', 'Report'],
    ['notes.pdf.pdf', 'notes.pdf'],
    ['.pdf', 'Digested PDF'],
    ['book', 'book'],
  ])('%s is named %s', (file, name) => expect(digestName(file)).toBe(name));
});

describe('ensureLibraryChat', () => {
  it('makes the Library chat once, with the next number', () => {
    const chats = [{ ...createConversation({ mode: 'dual', seq: 4 }), title: 'A' }];
    const library = ensureLibraryChat(chats, 'm', 1);
    expect(library).toMatchObject({ title: 'Library', library: true, mode: 'single', model: 'm', seq: 5 });
    expect(library.folderId).toBeUndefined();
    expect(ensureLibraryChat([...chats, library], 'm', 2)).toBe(library);
  });
});
