// The send road of this document's main window: bound to its store, its
// stored keys, its wire records and its prompt-cache records.

import { deviceId } from '../../ui/page-helpers';
import type { CacheNotes, TraceBook } from '../../store/cache-records';
import type { FrameStore } from '../../store/frame-store';
import { createCacheRoad, type CacheRoad } from '../cache/cache-road';
import { createKeepWarm, type KeepWarm } from '../cache/keep-warm';
import { createNaming, type Naming } from '../naming/naming';
import { createCompaction, type Compaction } from '../sizing/compaction';
import { createScopeFlow, type ScopeFlow } from '../sizing/scope-flow';
import { createScopeStudy, type ScopeStudy } from '../sizing/scope-study';
import { sizeRequest } from '../sizing/request-sizer';
import { createAppendWireCall, streamChatCompletion } from '../model-calls';
import { distillImages } from '../vision';
import { providerKey } from '../../models/usable-model';
import { documentHome } from '../attachments/add-files';
import { createCodex, type Codex } from '../artifacts/codex';
import { createDocumentTools, type DocumentTools } from '../artifacts/document-tools';
import { createChatRoad, type ChatRoad } from './chat-road';
import { anvilHostOf } from '../../anvil/anvil-host';
import { answerStartsQuestion, askDecisions, decisionChoice } from './decisions';
import { startIndexCards } from './index-cards';
import { sendRoutes, type SendRoute } from './send-route';
import { describeWindowImages, screenPromptParts, screenToolOf } from '../screens/window-screens';
import { isRememberedShot } from '../screens/shot-images';

export interface WindowRecords {
  traces: TraceBook;
  cacheNotes: CacheNotes;
  /** The request-sizing study log (JSON lines). */
  scopeLog: { load(): Promise<string>; save(text: string): Promise<void> };
  /** The signed-in account, so a title asked for one account never lands on another's chat. */
  accountId?: () => string | null;
}

/** The window's chat machinery beside the road: prompt cache, keep-warm, compaction and naming. */
export interface WindowChat {
  road: ChatRoad;
  cache: CacheRoad;
  keepWarm: KeepWarm;
  cacheNotes: CacheNotes;
  traces: TraceBook;
  compaction: Compaction;
  naming: Naming;
  scopeStudy: ScopeStudy;
  /** Compile, consolidate and the codex proposals. */
  codex: Codex;
  /** The agent editor, sections, saving messages and added files as artifacts. */
  documents: DocumentTools;
  scope: ScopeFlow;
  /** The registered road a send may take first (the team modes), when one is. */
  route?: SendRoute;
}

const chats = new WeakMap<FrameStore, WindowChat>();

export function openChatRoad(store: FrameStore, publishLive: () => void, records: WindowRecords): ChatRoad {
  const cache = createCacheRoad(store, { traces: records.traces, coldLog: records.cacheNotes, deviceId, streamChatCompletion });
  const compaction = createCompaction(store, { streamChatCompletion });
  const scopeStudy = createScopeStudy(records.scopeLog);
  void scopeStudy.load();
  const scope = createScopeFlow({ store, size: (settings, text) => sizeRequest(settings, text, streamChatCompletion), study: scopeStudy });
  let keepWarm: KeepWarm | undefined;
  const codex = createCodex(store, { streamChatCompletion, runExclusive: compaction.runExclusive });
  const documents = createDocumentTools(store, { streamChatCompletion });
  documentHome.take = (docs) => void documents.addDocuments(docs);
  const route = sendRoutes.open?.(store, { streamChatCompletion, scopeArmed: () => scope.current().armed });
  const road = createChatRoad(store, {
    teamSend: route?.take,
    teamBusy: route?.busy,
    anvil: () => anvilHostOf(store),
    streamChatCompletion,
    distillImages,
    appendWireCall: createAppendWireCall(store.logEvent),
    deviceId,
    publishLive,
    cache,
    runSlashCommand: (text, chatId) => compaction.runCommand(text, chatId) || codex.runCommand(text, chatId) || documents.runCommand(text, chatId),
    scoping: scope.scoping,
    onReplyCommitted: (_chatId, anchorId, content) => scopeStudy.replyCommitted(anchorId, content),
    recordRedoFeedback: (_chatId, questionId, kind) => scopeStudy.feedback(questionId, kind),
    askAnswerStart: async (settings, paragraphs) => {
      const asked = answerStartsQuestion(paragraphs);
      return decisionChoice(await askDecisions(providerKey(settings, 'openrouter'), asked.state, asked.questions), 'answer_starts');
    },
    onGenerationStart: (chatId, generation) => keepWarm?.generationStarted(chatId, generation.ping),
    promptParts: () => screenPromptParts,
    isScreenCapture: (image) => screenToolOf(store).isRecentCapture(image) || isRememberedShot(image),
    onUserImages: (chatId, messageId, images, shot) => void describeWindowImages(store, chatId, messageId, images, shot),
  });
  keepWarm = createKeepWarm(store, {
    deviceId,
    sendCachePing: road.sendCachePing,
    replay: cache.replay,
    isReplaying: cache.isReplaying,
    noteMissed: (chatId, detail) =>
      records.cacheNotes.addColdEntry({ ts: Date.now(), kind: 'suspected', detail, chatId, chatTitle: store.state.conversations.find((c) => c.id === chatId)?.title ?? '' }),
    autoCompact: { ready: compaction.ready, run: (chatId) => void compaction.compactChat(chatId) },
  });
  const naming = createNaming(store, { streamChatCompletion, accountId: records.accountId });
  naming.start();
  startIndexCards(store, { streamChatCompletion });
  chats.set(store, { road, cache, keepWarm, cacheNotes: records.cacheNotes, traces: records.traces, compaction, naming, scopeStudy, scope, codex, documents, route });
  return road;
}

export const chatRoadOf = (store: FrameStore): ChatRoad | undefined => chats.get(store)?.road;
export const windowChatOf = (store: FrameStore): WindowChat | undefined => chats.get(store);
