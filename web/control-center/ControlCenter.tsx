import { useEffect, useReducer, useState, useSyncExternalStore } from 'react';
import { deviceId } from '../ui/page-helpers';
import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import { PromptAnalysisView } from '../chat/analysis/PromptAnalysisView';
import { artifactPromptParts } from '../chat/artifacts/reply-artifacts';
import { chatCostText } from '../chat/composer/stats-rules';
import { windowChatOf } from '../chat/generation/window-road';
import { COMPACTING_TEXT } from '../chat/sizing/compaction';
import { scopeStudyStats } from '../chat/sizing/scope-study';
import { NO_ROUTE } from '../chat/generation/send-route';
import { resolveUsableModel } from '../models/usable-model';
import type { Conversation } from '../storage/records';
import { CacheDashboard } from './CacheDashboard';
import { CacheTab } from './CacheTab';
import { ControlActions, compactBlocked } from './ControlActions';
import { BehaviorTab, ControlTabs, ModelsTab } from './ControlTabs';
import { cacheFigures } from './cache-view';
import { exportDiagnostics, exportStudy, hostPinOf } from './export-files';
import { Details, LastReply, LiveMeter } from './ReplyPanels';
import { IDLE_METER, costSplitItems, lastReplyOf, lastReplyRows, liveMeter, meteredGenerations, performanceGrid } from './reply-view';
import { dashboardSections, type DashboardContext } from '../store/dashboard-sections';
import './control-center.css';

export const EXPORTED_MS = 2_600;
const LIVE_TICK_MS = 100;
const IDLE_TICK_MS = 1_000;
const noSubscribe = () => () => undefined;
const noBusy = () => null;

/** The page clock: every 100 ms while a reply streams, else every second for the countdowns. */
function useClock(fast: boolean): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), fast ? LIVE_TICK_MS : IDLE_TICK_MS);
    return () => clearInterval(timer);
  }, [fast]);
  return Math.max(now, Date.now());
}

/** The Control Center of the selected chat: measurements on top, actions and settings tabs below. */
export function ControlCenter({ store, chat }: { store: FrameStore; chat: Conversation | undefined }) {
  const state = useFrame(store);
  const windowChat = windowChatOf(store);
  const compaction = windowChat?.compaction;
  useSyncExternalStore(compaction?.subscribe ?? noSubscribe, compaction?.busy ?? noBusy);
  useSyncExternalStore(windowChat?.keepWarm.subscribe ?? noSubscribe, windowChat?.keepWarm.version ?? (() => 0));
  const route = windowChat?.route ?? NO_ROUTE;
  useSyncExternalStore(route.subscribe, route.busy);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [exported, setExported] = useState(false);
  const [analysis, setAnalysis] = useState(false);
  const generations = chat ? state.generations[chat.id] ?? [] : [];
  const generating = generations.length > 0;
  const now = useClock(generating);
  useEffect(() => {
    if (!exported) return undefined;
    const timer = setTimeout(() => setExported(false), EXPORTED_MS);
    return () => clearTimeout(timer);
  }, [exported]);

  const s = state.settings;
  const model = resolveUsableModel(s, chat?.model);
  const live = state.liveModels.find((m) => m.id === model);
  const figures = chat
    ? cacheFigures({ chat, model, deviceId: deviceId(), settings: s, traces: windowChat?.traces.traces(chat.id) ?? [], live, now })
    : undefined;
  const reply = chat ? lastReplyOf(chat) : undefined;
  const ctx: DashboardContext | undefined = chat ? { store, chat, lastReply: reply, now } : undefined;
  const teamReply = ctx ? dashboardSections.map((d) => d.lastReply?.(ctx)).find((n) => n !== undefined && n !== null) : undefined;
  const writing = ctx ? dashboardSections.some((d) => d.writing?.(ctx)) : false;
  const turbo = reply?.turboRun !== undefined;
  const pin = hostPinOf(store, model);
  const meters = meteredGenerations(generations);
  const coldLog = windowChat?.cacheNotes.coldLog() ?? [];
  const study = windowChat?.scopeStudy.records() ?? [];
  const blocked = compactBlocked({ chat, compaction, generating });
  const armed = chat && figures?.prompt !== undefined && windowChat?.keepWarm.warmUntil(chat.id) !== undefined ? { ttl: figures.ttl, prompt: figures.prompt } : undefined;

  if (analysis && chat) {
    return (
      <div className="control-center">
        <PromptAnalysisView store={store} chatId={chat.id} onClose={() => setAnalysis(false)} parts={artifactPromptParts(chat, s, {})} />
      </div>
    );
  }

  return (
    <div className="control-center">
      {chat && figures && (
        <CacheDashboard
          figures={figures}
          now={now}
          extra={
            <button type="button" title="Every system-level note this app sends, whether each is active in this chat, and your own custom segments" onClick={() => setAnalysis(true)}>
              View system prompt
            </button>
          }
        />
      )}
      {chat && reply && (
        <LastReply
          turbo={turbo}
          writing={writing}
          generating={generating}
          rows={lastReplyRows(reply, live?.contextTokens, state.liveModels, chatCostText(chat.messages, state.liveModels))}
          split={costSplitItems(reply, live)}
          replaced={teamReply}
        />
      )}
      {chat && !(teamReply && !generating) && (meters.length ? meters.map((g) => <LiveMeter key={g.id} meter={liveMeter(g, pin, now)} />) : <LiveMeter meter={IDLE_METER} />)}
      {ctx && dashboardSections.map((d) => d.render && <div key={d.key}>{d.render(ctx)}</div>)}
      {chat && <Details reply={reply} grid={reply?.genMs !== undefined ? performanceGrid(reply, chat) : undefined} turbo={teamReply} events={state.events} />}
      <ControlActions store={store} chat={chat} settings={s} compaction={compaction} codex={windowChat?.codex} generating={generating} />
      <ControlTabs
        store={store}
        tab={state.controlTab}
        bodies={{
          cache: () => (
            <CacheTab
              settings={s}
              setNumber={(key, value) => void store.setSetting(key, value)}
              armed={armed}
              prompt={figures?.prompt}
              compactNow={{
                run: () => chat && void compaction?.compactChat(chat.id, { keep: { ai: s.keepLastAi, user: s.keepLastUser } }),
                disabled: blocked,
                running: compaction?.busy() === COMPACTING_TEXT,
              }}
              exportDiagnostics={{
                run: () => {
                  if (!chat) return;
                  exportDiagnostics(store, chat);
                  setExported(true);
                },
                done: exported,
              }}
              coldLog={coldLog}
              clearColdLog={() => {
                windowChat?.cacheNotes.clearColdLog();
                redraw();
              }}
              study={
                study.length
                  ? {
                      stats: scopeStudyStats(study),
                      exportStudy: () => exportStudy(store),
                      deleteStudy: () => {
                        windowChat?.scopeStudy.clear();
                        setExported(false);
                        redraw();
                      },
                    }
                  : undefined
              }
              now={now}
            />
          ),
          models: () => <ModelsTab store={store} settings={s} chatModel={model} liveModels={state.liveModels} />,
          behavior: () => <BehaviorTab store={store} settings={s} chatModel={model} live={live} />,
        }}
      />
      <p className="cc-closing">Deep config (API key, model, system prompt, temperature) lives in the Settings screen.</p>
    </div>
  );
}
