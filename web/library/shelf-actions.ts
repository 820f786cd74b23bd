// The main window's shelf actions: adding a document to the Library chat and
// digesting a PDF into it.

import type { FrameStore } from '../app/state/frame-store';
import { streamChatCompletion } from '../chat/model-calls';
import { newId } from '../common/ids';
import { ensureLibraryChat, withShelfDocument, type ShelfDocument } from './library-chat';
import { digestFailureText, digestPdf } from './pdf-digest';
import { extractPdfText, openPdf, renderPdfPage } from './pdf-document';

export async function addToShelf(store: FrameStore, doc: ShelfDocument): Promise<void> {
  const { conversations, settings } = store.state;
  const library = ensureLibraryChat(conversations, settings.model, Date.now());
  await store.commitConversation(withShelfDocument(library, doc));
}

/** Digests the file into the shelf; answers the new document's id, or undefined when it failed or was cancelled. */
export async function digestPdfToLibrary(
  store: FrameStore,
  file: File,
  modelId: string,
  onProgress: (text: string) => void,
  signal: AbortSignal,
): Promise<string | undefined> {
  const settings = store.state.settings;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const doc = await digestPdf(file.name, bytes, modelId, {
      settings,
      pdf: { open: openPdf, extractText: extractPdfText, renderPage: renderPdfPage },
      send: (request) => streamChatCompletion(settings, { ...request, apiKey: '' }),
      onProgress,
      signal,
    });
    const id = newId();
    await addToShelf(store, { id, name: doc.name, content: doc.content, scope: 'ondemand' });
    store.logEvent('pdf_digest', `${file.name} · ${doc.note}`);
    return id;
  } catch (e) {
    store.showError(digestFailureText(e));
    return undefined;
  } finally {
    onProgress('');
  }
}
