// The studio of one main window: its session (kept while a chat is selected),
// whether the overlay shows, the seed it opens with, and how a finalized image
// lands in the chat's library and as a file.

import type { FrameStore } from '../store/frame-store';
import { openRouterGenerateImage, veniceGenerateImage, veniceUpscaleImage } from '../providers/image-calls';
import { streamChatCompletion } from '../chat/model-calls';
import { critiqueImage, visionCapableModels } from '../chat/vision';
import { errorText } from '../common/format';
import { newId } from '../common/ids';
import { saveImageFile } from '../storage';
import { imageSize } from './canvas-images';
import { libraryFileStem, withEntry, type ImageLibraryEntry } from './library-rules';
import { createStudioSession, type StudioSession } from './studio-session';
import { studioContext } from './studio-rules';

export interface StudioHost {
  session: StudioSession;
  visible: boolean;
  open(seed?: string): void;
  close(): void;
  subscribe(l: () => void): () => void;
}

const hosts = new WeakMap<FrameStore, StudioHost>();

/** Prepends the entry to the chat's library, commits it and writes the file; a failed write is shown. */
export async function saveToLibrary(store: FrameStore, chatId: string, entry: ImageLibraryEntry): Promise<void> {
  const chat = store.state.conversations.find((c) => c.id === chatId);
  if (!chat) throw new Error('The chat this image belongs to is gone.');
  await store.commitConversation(withEntry(chat, entry));
  try {
    await saveImageFile(libraryFileStem(entry), entry.dataUrl.slice(entry.dataUrl.indexOf(',') + 1));
  } catch (e) {
    store.showError(`The image is in the library, but its file could not be written: ${errorText(e)}`);
  }
}

function newSession(store: FrameStore): StudioSession {
  return createStudioSession({
    settings: () => store.state.settings,
    contextText: () => {
      const chat = store.activeChat();
      return chat ? studioContext(chat) : '';
    },
    streamChatCompletion,
    critiqueImage,
    visionModels: visionCapableModels,
    veniceGenerate: veniceGenerateImage,
    openRouterGenerate: openRouterGenerateImage,
    veniceUpscale: veniceUpscaleImage,
    measure: imageSize,
    save: async (entry) => {
      const chatId = store.state.activeChatId;
      if (!chatId) throw new Error('Open a chat to keep images in its library.');
      await saveToLibrary(store, chatId, entry);
    },
    newId,
    now: Date.now,
    later: (ms, fn) => void setTimeout(fn, ms),
  });
}

export function studioHostOf(store: FrameStore): StudioHost {
  const known = hosts.get(store);
  if (known) return known;
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((l) => l());
  let hadChat = store.state.activeChatId !== null;
  const host: StudioHost = {
    session: newSession(store),
    visible: false,
    open(seed) {
      if (seed) host.session.applySeed(seed);
      host.visible = true;
      changed();
    },
    close() {
      host.visible = false;
      changed();
    },
    subscribe(l) {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
  };
  // The studio lives only while a chat is selected.
  store.subscribe(() => {
    const hasChat = store.state.activeChatId !== null;
    if (hadChat && !hasChat) {
      host.session = newSession(store);
      host.visible = false;
      changed();
    }
    hadChat = hasChat;
  });
  hosts.set(store, host);
  return host;
}
