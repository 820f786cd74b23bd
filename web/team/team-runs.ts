// The main window's team runs: one run at a time, one stop per kind, one live
// reply replaced on every progress report, and the routing of a send to the
// armed mode. Every abort handle goes with the window.

import type { FrameStore } from '../store/frame-store';
import { effectiveModel } from '../store/top-bar';
import { newId } from '../common/ids';
import type { Conversation, Message } from '../storage/records';
import type { Settings } from '../storage/settings';
import { formatAttachedFiles } from '../chat/attachments/attachment-rules';
import type { PendingDoc } from '../chat/attachments/attachment-rules';
import { isOpenRouterModel } from '../models/catalogue';
import type { ChatStreamRequest, ThinkingLevel } from '../providers/chat-request';
import { quickTitle } from '../chat/generation/send-commands';
import { modelBlockReason } from '../models/usable-model';
import { CALL_IN_META, CALL_IN_TEXTS, buildCallInPacket, callInContext, callInHeading, callInReplyMeta, normalizeCallIn } from './call-in';
import { runCallIn } from './call-in-runner';
import { runContext } from './run-context';
import { runSmart } from './smart-runner';
import { SMART_TEXTS, VALUE_PLAN_MODEL, VALUE_TEXTS, VALUE_WRITER_MODEL, smartConfigProblem, smartRunSummary, smartStatusText, valueRunSummary, type SmartRun, type ValueRun } from './smart-rules';
import { smartOf, swarmConfig, turboWriterCount } from './swarm-config';
import { teamCallOver, realClock, type Clock } from './team-call';
import { TURBO_RUNNING_META, turboCostUsd, turboMeta, turboPrice, type TurboRun } from './turbo-rules';
import { runTurbo } from './turbo-runner';
import { runSmartValue } from './value-runner';
import { interruptedFields } from './interrupted-runs';

export type TeamKind = 'turbo' | 'team' | 'value' | 'callin' | 'smart';
export const STOP_LABELS: Record<TeamKind, string> = { turbo: 'Stop Turbo', team: 'Stop team', value: 'Stop Value', callin: 'Stop call in', smart: 'Stop Smart' };
export const TURBO_NEEDS_SETUP = 'Turbo preview needs an OpenRouter model and a pinned host in Swarm settings.';
const TEXT_ONLY = (name: 'Smart' | 'Value') =>
  `${name} preview supports text and text documents. Switch to Single for images, web, scope or special document/plan modes; your draft is still here.`;
const LIVE_TEXT_MS = 120;

export interface TeamState {
  busy: string | null;
  running: readonly TeamKind[];
  callInArmed: boolean;
}

export interface TeamDraft {
  text: string;
  images: readonly string[];
  docs: readonly PendingDoc[];
  web?: boolean;
  plan?: boolean;
  doc?: boolean;
  /** The road's still-writing guard: true (the refusal shown) while a single chat writes a reply. */
  stillWriting?(): boolean;
}

export type TeamSendResult = { accepted: true; chatId: string } | { accepted: false };

export interface TeamRunDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  /** Whether the scope step is armed for the next message. */
  scopeArmed?(): boolean;
  clock?: Clock;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createTeamRuns(store: FrameStore, deps: TeamRunDeps) {
  const clock = deps.clock ?? realClock;
  const handles = new Map<TeamKind, AbortController>();
  const listeners = new Set<() => void>();
  let state: TeamState = { busy: null, running: [], callInArmed: false };
  const set = (patch: Partial<TeamState>) => {
    state = { ...state, ...patch, running: [...handles.keys()] };
    listeners.forEach((l) => l());
  };
  const call = teamCallOver((request) => deps.streamChatCompletion(store.state.settings, request));
  const chatOf = (id: string) => store.state.conversations.find((c) => c.id === id);

  /** The run's reply, removed and appended again at the end, so the newest report always wins. */
  function replaceReply(chatId: string, reply: Message): void {
    const chat = chatOf(chatId);
    if (chat) void store.commitConversation({ ...chat, messages: [...chat.messages.filter((m) => m.id !== reply.id), reply] });
  }

  interface Frame {
    chatId: string;
    replyId: string;
    signal: AbortSignal;
    started: number;
  }

  /** The common start: the user message committed into the open chat (or a new one), the reply's id reserved. */
  function begin(kind: TeamKind, request: string, extra: Partial<Message> = {}): Frame | undefined {
    if (handles.has(kind)) return undefined;
    const controller = new AbortController();
    handles.set(kind, controller);
    set({});
    const given = store.activeChat();
    const base = given ?? store.draftNewChat(undefined);
    const message: Message = { id: newId(), role: 'user', content: request, ...extra };
    const chat: Conversation = {
      ...base,
      ...(base.archived && base.quick ? { archived: false } : {}),
      ...(base.messages.length === 0 ? { title: quickTitle(request) } : {}),
      messages: [...base.messages, message],
    };
    void store.commitConversation(chat);
    if (!given) store.openChat(chat.id);
    store.showError(null);
    return { chatId: chat.id, replyId: newId(), signal: controller.signal, started: clock.now() };
  }

  function end(kind: TeamKind): void {
    handles.delete(kind);
    set({ busy: null });
  }

  const contextOf = (chatId: string, userId?: string) => {
    const chat = chatOf(chatId)!;
    // The message being sent is the run's request, not part of its context.
    return runContext(store.state.settings, { ...chat, messages: chat.messages.filter((m) => m.id !== userId) });
  };
  const lastUserId = (chatId: string) => chatOf(chatId)?.messages.at(-1)?.id;

  async function startTurboRun(request: string): Promise<void> {
    const config = swarmConfig(store.state.settings);
    const model = config.turbo.model || effectiveModel(store.activeChat(), store.state.settings, undefined) || '';
    if (!isOpenRouterModel(model) || !config.turbo.host) {
      store.showError(TURBO_NEEDS_SETUP);
      return;
    }
    const n = turboWriterCount(config.turbo);
    const frame = begin('turbo', request);
    if (!frame) return;
    const { chatId, replyId } = frame;
    set({ busy: `Turbo · writing 0/${n}…` });
    const live = (run: TurboRun) => {
      set({ busy: `Turbo · writing ${run.sections.filter((s) => s.state !== 'waiting').length}/${n}…` });
      replaceReply(chatId, { id: replyId, role: 'assistant', model, content: run.text, meta: TURBO_RUNNING_META, turboRun: { ...run, note: 'In progress' } });
    };
    try {
      const run = await runTurbo({
        goal: request, context: contextOf(chatId, lastUserId(chatId)), workers: n, model, host: config.turbo.host,
        signal: frame.signal, price: turboPrice(model), call, onProgress: live, clock,
      });
      const meta = turboMeta(run);
      const cost = turboCostUsd(run.sections);
      replaceReply(chatId, { id: replyId, role: 'assistant', model, content: run.text, meta, genMs: run.ms, turboRun: run, ...(cost !== undefined ? { costUsd: cost } : {}) });
      store.logEvent('turbo_run', meta);
    } catch (e) {
      replaceReply(chatId, { id: replyId, role: 'assistant', model, content: `Turbo stopped: ${errorText(e)}` });
      store.showError(`Turbo: ${errorText(e)}`);
    } finally {
      end('turbo');
    }
  }

  const goalOf = (request: string, docs: readonly PendingDoc[]) => (docs.length ? `${request}\n${formatAttachedFiles(docs).replace(/^\n+/, '')}` : request);
  const docFields = (docs: readonly PendingDoc[]) => (docs.length ? { attachmentsText: formatAttachedFiles(docs), files: docs.map((d) => ({ name: d.name })) } : {});

  async function startValueRun(request: string, docs: readonly PendingDoc[] = []): Promise<void> {
    const frame = begin('value', request, docFields(docs));
    if (!frame) return;
    const { chatId, replyId } = frame;
    const placeholder = (receipts: ValueRun['receipts']): Message => ({
      id: replyId, role: 'assistant', model: VALUE_WRITER_MODEL, content: VALUE_TEXTS.placeholder,
      valueRun: { text: '', passed: false, note: VALUE_TEXTS.interrupted, receipts, ms: 0 },
    });
    set({ busy: 'Value · GLM 5.3 planning…' });
    replaceReply(chatId, placeholder([]));
    try {
      const run = await runSmartValue({
        goal: goalOf(request, docs), context: contextOf(chatId, lastUserId(chatId)), signal: frame.signal, call, clock,
        onProgress: (phase, receipts) => {
          set({ busy: phase === 'plan' ? 'Value · GLM 5.3 planning…' : `Value · Flash ${phase}…` });
          replaceReply(chatId, placeholder(receipts));
        },
      });
      const meta = valueRunSummary(run);
      const made = run.note === VALUE_TEXTS.budget ? run.receipts.slice(0, -1) : run.receipts;
      const known = made.every((r) => typeof r.stats?.costUsd === 'number');
      const cost = made.reduce((s, r) => s + (r.stats?.costUsd ?? 0), 0);
      replaceReply(chatId, { id: replyId, role: 'assistant', model: VALUE_WRITER_MODEL, content: run.text || run.note, meta, genMs: run.ms, valueRun: run, ...(known ? { costUsd: cost } : {}) });
      store.logEvent('value_run', meta);
    } catch (e) {
      store.showError(`Value: ${errorText(e)}`);
    } finally {
      end('value');
    }
  }

  async function startSmartRun(request: string, docs: readonly PendingDoc[] = []): Promise<void> {
    const config = smartOf(swarmConfig(store.state.settings));
    const frame = begin('smart', request, docFields(docs));
    if (!frame) return;
    const { chatId, replyId } = frame;
    let run: SmartRun = { text: '', receipts: [], complete: false, note: SMART_TEXTS.interrupted, ms: 0 };
    let status = smartStatusText('panel', []);
    let lastText = 0;
    const show = () => {
      set({ busy: `Smart · ${status}…` });
      const ms = clock.now() - frame.started;
      replaceReply(chatId, {
        id: replyId, role: 'assistant', model: config.synthesizer, content: run.text || `Smart · ${status}…`,
        smartRun: { ...run, ms }, meta: smartRunSummary({ ...run, ms }), genMs: ms,
      });
    };
    show();
    try {
      const done = await runSmart({
        config, goal: goalOf(request, docs), context: contextOf(chatId, lastUserId(chatId)), signal: frame.signal, call, clock,
        onProgress: (phase, receipts) => {
          status = smartStatusText(phase, receipts);
          run = { ...run, receipts };
          show();
        },
        onDelta: (text) => {
          run = { ...run, text };
          if (clock.now() - lastText < LIVE_TEXT_MS) return;
          lastText = clock.now();
          show();
        },
      });
      const meta = smartRunSummary(done);
      const known = done.receipts.every((r) => typeof r.stats?.costUsd === 'number');
      const cost = done.receipts.reduce((s, r) => s + (r.stats?.costUsd ?? 0), 0);
      replaceReply(chatId, { id: replyId, role: 'assistant', model: config.synthesizer, content: done.text || done.note, meta, genMs: done.ms, smartRun: done, ...(known ? { costUsd: cost } : {}) });
      store.logEvent('smart_run', meta);
    } catch (e) {
      store.showError(`Smart: ${errorText(e)}`);
    } finally {
      end('smart');
    }
  }

  const generating = (chatId: string | undefined) => !!chatId && (store.state.generations[chatId] ?? []).length > 0;

  /** Refusals keep the draft and the armed state; a start disarms at once. */
  function startCallInRun(question: string): TeamSendResult {
    const chat = store.activeChat();
    if (handles.size > 0 || generating(chat?.id)) return { accepted: false };
    const config = normalizeCallIn(store.state.settings.advancedCallIn);
    const context = callInContext(chat?.messages ?? [], config.messageCount);
    const packet = buildCallInPacket(config, question, context, store.state.settings);
    if ('error' in packet) {
      // The refusal goes once the settings it names are fixed (a key added, a specialist chosen).
      store.showError(packet.error, (s) => !('error' in buildCallInPacket(normalizeCallIn(s.advancedCallIn), question, context, s)));
      return { accepted: false };
    }
    set({ callInArmed: false });
    const frame = begin('callin', question, { meta: CALL_IN_META });
    if (!frame) return { accepted: false };
    const { chatId, replyId } = frame;
    const heading = callInHeading(packet.model);
    const meta = callInReplyMeta(context);
    const reply = (answer: string, extra: Partial<Message> = {}): Message => ({ id: replyId, role: 'assistant', model: packet.model, content: `${heading}\n\n${answer}`, meta, ...extra });
    set({ busy: CALL_IN_TEXTS.busy });
    replaceReply(chatId, reply(CALL_IN_TEXTS.placeholder + CALL_IN_TEXTS.mark));
    let lastText = 0;
    void (async () => {
      try {
        const result = await runCallIn({
          packet, signal: frame.signal, call, thinkingLevel: (chatOf(chatId)?.thinkingLevel ?? store.state.settings.thinkingLevel) as ThinkingLevel,
          onText: (text) => {
            if (clock.now() - lastText < LIVE_TEXT_MS) return;
            lastText = clock.now();
            replaceReply(chatId, reply(text + CALL_IN_TEXTS.mark));
          },
        });
        const cost = result.stats?.costUsd;
        replaceReply(chatId, reply(result.text, { genMs: clock.now() - frame.started, ...(typeof cost === 'number' ? { costUsd: cost } : {}) }));
        if (result.error && !frame.signal.aborted) store.showError(result.error);
      } finally {
        end('callin');
      }
    })();
    return { accepted: true, chatId };
  }

  /**
   * The send seam: an armed Call In or swarm mode takes the send. Nothing (undefined)
   * hands it back to the ordinary road.
   */
  function route(draft: TeamDraft): TeamSendResult | undefined {
    if (handles.size > 0) return { accepted: false };
    const settings = store.state.settings;
    if (state.callInArmed) {
      if (draft.images.length) {
        store.showError(CALL_IN_TEXTS.images);
        return { accepted: false };
      }
      return startCallInRun(draft.text + formatAttachedFiles(draft.docs));
    }
    const config = swarmConfig(settings);
    const chat = store.activeChat();
    if (config.mode === 'turbo') {
      if (draft.images.length || draft.docs.length) return undefined;
      if (draft.stillWriting?.()) return { accepted: false };
      const model = config.turbo.model || effectiveModel(chat, settings, undefined) || '';
      if (!isOpenRouterModel(model) || !config.turbo.host) {
        store.showError(TURBO_NEEDS_SETUP);
        return { accepted: false };
      }
      void startTurboRun(draft.text);
      return { accepted: true, chatId: store.state.activeChatId ?? '' };
    }
    if (config.mode !== 'smart' && config.mode !== 'value') return undefined;
    const name = config.mode === 'smart' ? 'Smart' : 'Value';
    const smart = smartOf(config);
    const problem = config.mode === 'smart' ? smartConfigProblem(smart) : null;
    const earlierImages = chat?.messages.some((m) => !m.deleted && !m.compacted && m.images?.length);
    const problemText = problem
      ?? (draft.images.length || earlierImages || draft.web || deps.scopeArmed?.() || draft.plan || draft.doc ? TEXT_ONLY(name) : undefined);
    if (!problemText && draft.stillWriting?.()) return { accepted: false };
    const model = config.mode === 'smart' ? smart.synthesizer : VALUE_PLAN_MODEL;
    const blocked = problemText ?? modelBlockReason(settings, model);
    if (blocked) {
      store.showError(blocked, problemText ? undefined : (s) => !modelBlockReason(s, model));
      store.logEvent('send_blocked', blocked);
      return { accepted: false };
    }
    void (config.mode === 'smart' ? startSmartRun(draft.text, draft.docs) : startValueRun(draft.text, draft.docs));
    return { accepted: true, chatId: store.state.activeChatId ?? '' };
  }

  return {
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    current: () => state,
    route,
    startTurboRun,
    startValueRun,
    startSmartRun,
    startCallInRun,
    stop: (kind: TeamKind) => handles.get(kind)?.abort(),
    /** The window is going: every run's handle is aborted. */
    abortAll: () => handles.forEach((h) => h.abort()),
    /** Arming clears the swarm mode; choosing a mode disarms (`disarmCallIn`). */
    toggleCallIn(): void {
      const arming = !state.callInArmed;
      set({ callInArmed: arming });
      if (arming && swarmConfig(store.state.settings).mode) {
        void store.updateSettings((s) => ({ ...s, swarm: { ...(s.swarm ?? {}), mode: null } }));
      }
    },
    disarmCallIn: () => set({ callInArmed: false }),
  };
}

export type TeamRuns = ReturnType<typeof createTeamRuns>;

const windows = new WeakMap<FrameStore, TeamRuns>();

/** The window's team runs; their handles are aborted when the page goes. */
export function openTeamRuns(store: FrameStore, deps: TeamRunDeps): TeamRuns {
  const runs = createTeamRuns(store, deps);
  windows.set(store, runs);
  if (typeof window !== 'undefined') window.addEventListener('pagehide', runs.abortAll);
  settleOnLoad(store);
  return runs;
}

/** Once the chats are loaded, runs left by a closed window are stored as interrupted. */
function settleOnLoad(store: FrameStore): void {
  const settle = () => {
    if (!store.state.appLoaded) return false;
    for (const chat of store.state.conversations) {
      const fields = interruptedFields(chat);
      if (fields) void store.patchConversation(chat.id, fields);
    }
    return true;
  };
  if (settle()) return;
  const stop = store.subscribe(() => {
    if (settle()) stop();
  });
}

export const teamRunsOf = (store: FrameStore): TeamRuns | undefined => windows.get(store);
