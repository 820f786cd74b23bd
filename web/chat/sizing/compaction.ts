// Compaction of a chat: older turns folded into a recap that is sent in their
// place. The folded ids are taken before the call; when the recap lands, the
// chat as it is then gets exactly those (still unpinned, undeleted) messages
// marked. One compaction, compilation or consolidation runs at a time.

import type { FrameStore } from '../../store/frame-store';
import { newId } from '../../common/ids';
import type { Settings } from '../../storage/settings';
import { auxKeyMissing, auxModel } from '../aux-model';
import { assertModelArmed } from '../../models/catalogue';
import type { ChatStreamRequest } from '../../providers/chat-request';
import { streamEnding } from '../generation/reply-endings';
import type { SlashCommandRun } from '../generation/road-context';
import { waitsForReply } from '../generation/send-commands';
import type { StreamStats } from '../../providers/stream-reader';
import { splitThinking } from '../../common/text-tags';
import {
  COMPACT_TEMPERATURE,
  COMPACTION_FAILED,
  NOTHING_TO_COMPACT,
  RECAP_CUT_OFF,
  RECAP_REASONING_ONLY,
  RECAP_UNFINISHED,
  compactMessages,
  compactableIndexes,
  foldedChat,
  parseCompactCommand,
  sentSummary,
  type KeepCounts,
} from './compaction-rules';

export const COMPACTING_TEXT = 'Compacting…';

export interface CompactionDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  now?: () => number;
}

export interface CompactOptions {
  focus?: string;
  keep?: KeepCounts;
  clean?: boolean;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : '');

/** Why a recap cannot stand in for the turns: the stream stopped short, hit the output limit, or held reasoning only. */
function unfinishedRecap(stats: StreamStats | undefined, writtenText: string): string | undefined {
  if (streamEnding(stats) !== 'complete') return RECAP_UNFINISHED;
  if (stats?.finishReason === 'length') return RECAP_CUT_OFF;
  if (!writtenText.trim()) return RECAP_REASONING_ONLY;
  return undefined;
}

export function createCompaction(store: FrameStore, deps: CompactionDeps) {
  const now = deps.now ?? Date.now;
  const listeners = new Set<() => void>();
  let busy: string | null = null;
  const chatOf = (id: string) => store.state.conversations.find((c) => c.id === id);

  function setBusy(text: string | null): void {
    busy = text;
    listeners.forEach((l) => l());
  }

  /** Why a compaction may not start now: null when it silently may not (busy, no chat), else the text to show. */
  function refusal(chatId: string): { text: string; key?: true } | null | undefined {
    const chat = chatOf(chatId);
    if (!chat || busy || (store.state.generations[chatId] ?? []).length) return null;
    const missing = auxKeyMissing(store.state.settings, auxModel(store.state.settings, chat.model));
    if (missing) return { text: missing, key: true };
    try {
      assertModelArmed(store.state.settings);
    } catch (e) {
      return { text: errorText(e) };
    }
    return undefined;
  }

  /** Gives every message to be folded an id first, so exactly those can be marked when the recap lands. */
  async function takeIds(chatId: string, keep: KeepCounts): Promise<Set<string>> {
    const chat = chatOf(chatId)!;
    const picked = new Set(compactableIndexes(chat.messages, keep));
    if (chat.messages.some((m, i) => picked.has(i) && !m.id)) {
      await store.commitConversation({ ...chat, messages: chat.messages.map((m, i) => (picked.has(i) && !m.id ? { ...m, id: newId() } : m)) });
    }
    const current = chatOf(chatId)!;
    return new Set([...picked].map((i) => current.messages[i]?.id).filter((id): id is string => !!id));
  }

  async function compactChat(chatId: string, options: CompactOptions = {}): Promise<boolean> {
    const refused = refusal(chatId);
    if (refused !== undefined) {
      if (refused) store.showError(refused.text);
      if (refused?.key) store.openSettingsForKeys();
      return false;
    }
    const settings = store.state.settings;
    const keep = options.keep ?? { ai: settings.keepLastAi, user: settings.keepLastUser };
    const chat = chatOf(chatId)!;
    if (compactableIndexes(chat.messages, keep).length < 2) {
      store.showError(NOTHING_TO_COMPACT);
      return false;
    }
    setBusy(COMPACTING_TEXT);
    try {
      const ids = await takeIds(chatId, keep);
      const before = chatOf(chatId)!;
      const turns = before.messages.filter((m) => m.id && ids.has(m.id));
      const messages = compactMessages({ turns, summary: sentSummary(before), focus: options.focus, clean: options.clean });
      let stats: StreamStats | undefined;
      let written = '';
      const raw = await deps.streamChatCompletion(settings, {
        model: auxModel(settings, before.model),
        messages,
        apiKey: '',
        temperature: COMPACT_TEMPERATURE,
        onDelta: (piece) => void (written += piece),
        onStats: (s) => void (stats = s),
      });
      const recap = splitThinking(raw).content.trim();
      if (!recap) throw new Error(COMPACTION_FAILED);
      // The turns are never sent again once folded: a recap the model did not
      // finish would lose them, so it folds nothing.
      const unfinished = unfinishedRecap(stats, splitThinking(written).content);
      if (unfinished) {
        store.logEvent('compact_refused', unfinished);
        throw new Error(unfinished);
      }
      const landed = chatOf(chatId);
      if (!landed) return false;
      await store.commitConversation(foldedChat(landed, ids, recap, now()));
      return true;
    } catch (e) {
      store.showError(errorText(e) || COMPACTION_FAILED);
      return false;
    } finally {
      setBusy(null);
    }
  }

  /** Runs another job of the chat under the one busy flag (compiling, consolidating); false when the flag is taken. */
  async function runExclusive(text: string, job: () => Promise<void>): Promise<boolean> {
    if (busy) return false;
    setBusy(text);
    try {
      await job();
      return true;
    } finally {
      setBusy(null);
    }
  }

  return {
    compactChat,
    runExclusive,
    /** The "/compact" command; while the chat writes a reply it waits, since the reply answers the turns it would fold. */
    runCommand(text: string, chatId: string | undefined): SlashCommandRun {
      const command = parseCompactCommand(text);
      if (!command) return false;
      if (chatId && (store.state.generations[chatId] ?? []).length) return { waits: waitsForReply('/compact') };
      if (chatId) void compactChat(chatId, { keep: command.keep, focus: command.focus || undefined, clean: command.clean });
      return true;
    },
    /** Whether auto-compact may fire for the chat now. */
    ready: (chatId: string) => refusal(chatId) === undefined,
    busy: () => busy,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export type Compaction = ReturnType<typeof createCompaction>;
