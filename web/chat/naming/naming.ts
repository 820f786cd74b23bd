// Chat and document names written by a model: automatic titles for quick chats
// as they grow, "Smart name" for any chat and "✨ Name it" for a document. Each
// name lands on the chat as it is then; a chat named by hand is never retitled.

import type { FrameStore } from '../../store/frame-store';
import { cleanTitle, fitTitleToRow } from '../../store/titles';
import { timeoutSignal } from '../../common/abort';
import { hasProviderKey } from '../../models/key-fields';
import type { Settings } from '../../storage/settings';
import { auxModel, auxModelHasKey } from '../aux-model';
import type { ChatMessage, ChatStreamRequest } from '../../providers/chat-request';
import { splitThinking } from '../../common/text-tags';
import {
  autoTitleCandidate,
  autoTitleMessages,
  cleanDocumentName,
  documentExcerpt,
  documentNameMessages,
  namingExcerpt,
  neighbourTitles,
  smartNameMessages,
  titleCheckpoint,
  uniqueDocumentName,
} from './naming-rules';

export const AUTO_TITLE_EVERY_MS = 60_000;
export const AUTO_TITLE_TIMEOUT_MS = 30_000;
export const AUTO_TITLE_PAUSE_MS = 5 * 60_000;
export const AUTO_TITLE_MAX_TOKENS = 2_048;
export const NAMING_TEMPERATURE = 0.3;
export const ROUTEWAY_TITLE_MODEL = 'glm-5.3-flash-uncensored';
export const OPENROUTER_TITLE_MODEL = 'z-ai/glm-5.3-flash';

export const NO_NAMING_KEY = 'No API key for the naming model — add one in Settings.';
export const NOTHING_TO_NAME = 'Nothing to name yet — this chat has no messages.';
export const NOTHING_USABLE = 'The naming model returned nothing usable — try again or rename by hand.';
export const COULD_NOT_NAME = 'Could not name this chat.';
export const NOTHING_IN_DOCUMENT = 'Nothing to name yet — paste the content first.';
export const NOTHING_USABLE_DOCUMENT = 'The naming model returned nothing usable — try again or name it by hand.';
export const COULD_NOT_NAME_DOCUMENT = 'Could not name this artifact.';

export interface NamingDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  /** The signed-in account: an automatic title lands only for the account it was asked for. */
  accountId?: () => string | null | undefined;
  /** Fits a title to the sidebar row (the page's measurement by default). */
  fit?: (title: string) => string;
  warn?: (text: string) => void;
  now?: () => number;
}

/** The cheap titler: Routeway's when it has a key, else OpenRouter's, else none. */
export function autoTitleModel(settings: Settings): string | undefined {
  if (hasProviderKey(settings, 'routeway')) return ROUTEWAY_TITLE_MODEL;
  if (hasProviderKey(settings, 'openrouter')) return OPENROUTER_TITLE_MODEL;
  return undefined;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : '');

export function createNaming(store: FrameStore, deps: NamingDeps) {
  const now = deps.now ?? Date.now;
  const fit = deps.fit ?? ((t: string) => (typeof document === 'undefined' ? t : fitTitleToRow(t)));
  const warn = deps.warn ?? ((text: string) => console.warn(text));
  const pausedUntil = new Map<string, number>();
  const listeners = new Set<() => void>();
  let globalPauseUntil = 0;
  let autoRunning = false;
  let namingChatId: string | null = null;
  let namingDocument = false;
  let timer: ReturnType<typeof setInterval> | undefined;
  let unsubscribe: (() => void) | undefined;
  const chatOf = (id: string) => store.state.conversations.find((c) => c.id === id);

  function setNaming(id: string | null): void {
    namingChatId = id;
    listeners.forEach((l) => l());
  }

  const call = (model: string, messages: ChatMessage[], extra: Partial<ChatStreamRequest> = {}) =>
    deps.streamChatCompletion(store.state.settings, { model, messages, apiKey: '', ...extra }).then((raw) => splitThinking(raw).content);

  /** Titles the first quick chat that is due one; at most one at a time. */
  async function autoTitleOnce(): Promise<void> {
    const settings = store.state.settings;
    if (autoRunning || !store.state.appLoaded || settings.autoChatTitles === false || now() < globalPauseUntil) return;
    const model = autoTitleModel(settings);
    if (!model) return;
    const at = now();
    const chat = autoTitleCandidate(store.state.conversations, (id) => (store.state.generations[id] ?? []).length > 0, (id) => at < (pausedUntil.get(id) ?? 0));
    if (!chat) return;
    const { checkpoint } = titleCheckpoint(chat.messages);
    const account = deps.accountId?.();
    autoRunning = true;
    try {
      const answer = await call(model, autoTitleMessages(chat), {
        thinkingLevel: 'low',
        maxTokens: AUTO_TITLE_MAX_TOKENS,
        webSearch: 'off',
        signal: timeoutSignal(AUTO_TITLE_TIMEOUT_MS),
      });
      const title = fit(cleanTitle(answer));
      if (!title) throw new Error('Empty automatic title');
      const landed = chatOf(chat.id);
      if (!landed || landed.titleManuallySet || landed.title !== chat.title || deps.accountId?.() !== account) return;
      await store.patchConversation(chat.id, { title, autoTitleVersion: 2, autoTitleCheckpoint: checkpoint });
    } catch (e) {
      warn(`Automatic title update failed: ${errorText(e)}`);
      const until = now() + AUTO_TITLE_PAUSE_MS;
      pausedUntil.set(chat.id, until);
      globalPauseUntil = until;
    } finally {
      autoRunning = false;
    }
  }

  function missingKey(model: string): boolean {
    if (auxModelHasKey(store.state.settings, model)) return false;
    store.showError(NO_NAMING_KEY);
    store.openSettingsForKeys();
    return true;
  }

  /** "Smart name": the compaction model reads the chat and names it apart from its neighbours. */
  async function nameChatByModel(chatId: string): Promise<void> {
    const chat = chatOf(chatId);
    if (!chat || namingChatId || namingDocument) return;
    const model = auxModel(store.state.settings, chat.model);
    if (missingKey(model)) return;
    const excerpt = namingExcerpt(chat.messages);
    if (!excerpt) return store.showError(NOTHING_TO_NAME);
    setNaming(chatId);
    try {
      const answer = await call(model, smartNameMessages(excerpt, neighbourTitles(chat, store.state.conversations)), { temperature: NAMING_TEMPERATURE });
      const title = fit(cleanTitle(answer));
      if (!title) return store.showError(NOTHING_USABLE);
      if (!chatOf(chatId)) return;
      await store.patchConversation(chatId, { title });
      store.logEvent('smart_name', `${chatId} → ${title}`);
    } catch (e) {
      store.showError(errorText(e) || COULD_NOT_NAME);
    } finally {
      setNaming(null);
    }
  }

  /** "✨ Name it": a name for a document, apart from the other names of its list; none on failure (shown). */
  async function nameDocumentByModel(content: string, otherNames: readonly string[]): Promise<string | undefined> {
    if (namingChatId || namingDocument) return undefined;
    const model = auxModel(store.state.settings, store.activeChat()?.model);
    if (missingKey(model)) return undefined;
    if (!documentExcerpt(content)) {
      store.showError(NOTHING_IN_DOCUMENT);
      return undefined;
    }
    namingDocument = true;
    listeners.forEach((l) => l());
    try {
      const name = cleanDocumentName(await call(model, documentNameMessages(content, otherNames), { temperature: NAMING_TEMPERATURE }));
      if (!name) {
        store.showError(NOTHING_USABLE_DOCUMENT);
        return undefined;
      }
      const unique = uniqueDocumentName(name, otherNames);
      store.logEvent('smart_name', `artifact → ${unique}`);
      return unique;
    } catch (e) {
      store.showError(errorText(e) || COULD_NOT_NAME_DOCUMENT);
      return undefined;
    } finally {
      namingDocument = false;
      listeners.forEach((l) => l());
    }
  }

  return {
    autoTitleOnce,
    nameChatByModel,
    nameDocumentByModel,
    /** The chat the naming model is reading, if any. */
    namingChatId: () => namingChatId,
    isNaming: () => namingChatId !== null || namingDocument,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** Automatic titles: on every change of the chat list or the running replies, and every 60 s. */
    start(): void {
      if (timer) return;
      let chats = store.state.conversations;
      let generations = store.state.generations;
      unsubscribe = store.subscribe(() => {
        if (store.state.conversations === chats && store.state.generations === generations) return;
        chats = store.state.conversations;
        generations = store.state.generations;
        void autoTitleOnce();
      });
      timer = setInterval(() => void autoTitleOnce(), AUTO_TITLE_EVERY_MS);
      void autoTitleOnce();
    },
    stop(): void {
      clearInterval(timer);
      timer = undefined;
      unsubscribe?.();
    },
  };
}

export type Naming = ReturnType<typeof createNaming>;
