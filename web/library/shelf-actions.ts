// The main window's shelf actions: adding a document to the Library chat,
// digesting a PDF into it, promoting, attaching, changing and deleting
// documents, each committed through the store and reflected on the page.

import type { FrameStore } from '../store/frame-store';
import { streamChatCompletion } from '../chat/model-calls';
import { newId } from '../common/ids';
import { removeArtifacts, type Artifact } from '../storage/artifact-rules';
import { promoteToShelf } from '../store/artifact-actions';
import type { Conversation } from '../storage/records';
import { ensureLibraryChat, withShelfDocument } from '../store/library-chat';
import { isAttached, toggleShelfAttachment, updateArtifact } from './shelf-records';
import { digestFailureText, digestPdf } from './pdf-digest';
import { extractPdfText, openPdf, renderPdfPage } from './pdf-document';

export async function addToShelf(store: FrameStore, doc: Artifact): Promise<void> {
  const { conversations, settings } = store.state;
  const library = ensureLibraryChat(conversations, settings.model, Date.now());
  await store.commitConversation(withShelfDocument(library, doc));
  store.patchArtifactsPage({ selected: { chatId: library.id, artifactId: doc.id } });
}

const chatOf = (store: FrameStore, id: string): Conversation | undefined => store.state.conversations.find((c) => c.id === id);

/** Moves a chat's artifact onto the shelf, the chat keeping it through a reference, and shows it there. */
export async function promoteChatArtifact(store: FrameStore, chatId: string, artifactId: string): Promise<void> {
  const chat = chatOf(store, chatId);
  if (!chat) return;
  const now = Date.now();
  const moved = promoteToShelf(chat, ensureLibraryChat(store.state.conversations, store.state.settings.model, now), artifactId, now);
  if (!moved) return;
  await store.commitConversation(moved.library);
  await store.commitConversation(moved.chat);
  store.patchArtifactsPage({ selected: { chatId: moved.library.id, artifactId } });
}

export async function toggleAttachment(store: FrameStore, chatId: string, docId: string): Promise<void> {
  const chat = chatOf(store, chatId);
  if (chat) await store.commitConversation(toggleShelfAttachment(chat, docId));
}

/** A dropped shelf document: attached unless the chat has it already. */
export async function attachDropped(store: FrameStore, chatId: string, docId: string): Promise<void> {
  const chat = chatOf(store, chatId);
  if (chat && !isAttached(chat, docId)) await store.commitConversation(toggleShelfAttachment(chat, docId));
}

export async function changeArtifact(store: FrameStore, chatId: string, artifactId: string, change: (a: Artifact) => Artifact): Promise<void> {
  const chat = chatOf(store, chatId);
  if (chat) await store.commitConversation(updateArtifact(chat, artifactId, change));
}

/** Removes the artifact from its chat (the Library included) with a tombstone, and clears the page's selection. */
export async function deleteChatArtifact(store: FrameStore, chatId: string, artifactId: string): Promise<void> {
  const chat = chatOf(store, chatId);
  store.patchArtifactsPage({ selected: undefined, editing: undefined, attachOpen: undefined, sectionsFor: undefined });
  if (!chat) return;
  const left = removeArtifacts(chat, [artifactId], Date.now());
  if (left !== chat) await store.commitConversation(left);
}

/** Shows the artifact's chat where it is edited: the chat view, or the voice view for a voice chat. */
export function openArtifactChat(store: FrameStore, chatId: string): void {
  const chat = chatOf(store, chatId);
  if (!chat) return;
  store.selectChat(chatId);
  store.switchMainView(chat.voice ? 'voice' : 'dual');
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

/** Runs an import from the page: its progress and abort live in the page's state, so leaving the page keeps them. */
export async function importPdf(store: FrameStore, file: File, modelId: string): Promise<void> {
  if (store.state.artifactsPage.pdfAbort) return;
  const controller = new AbortController();
  store.patchArtifactsPage({ pdfAbort: controller });
  try {
    await digestPdfToLibrary(store, file, modelId, (text) => store.patchArtifactsPage({ pdfProgress: text }), controller.signal);
  } finally {
    store.patchArtifactsPage({ pdfAbort: undefined });
  }
}
