// The team modes' place in the window: their send road and controls in the
// chat, the "Swarm" side panel, the Model Tester and the Agent Room.

import { registeredPanels, registeredViews } from '../ui/panels';
import type { FrameStore } from '../store/frame-store';
import { IconFlask, IconUsers } from '../ui/icons';
import { effectiveModel } from '../store/top-bar';
import { useFrame } from '../store/use-frame';
import type { Conversation } from '../storage/records';
import { draftKey } from '../chat/composer/composer-rules';
import { readDraftText } from '../chat/composer/composer-state';
import { streamChatCompletion } from '../chat/model-calls';
import { addComposerSlot } from '../chat/composer/composer-slots';
import { sendRoutes } from '../chat/generation/send-route';
import { messageSlots } from '../chat/transcript/message-slots';
import { providerKey } from '../models/usable-model';
import { normalizeCallIn } from './call-in';
import { swarmConfig } from './swarm-config';
import { CallInSettings, SwarmPanel } from './SwarmPanel';
import { teamCallOver } from './team-call';
import { openTeamRuns, teamRunsOf } from './team-runs';
import { TeamComposerControls, TeamStatusLine, multitaskOn, writeSwarm } from './TeamControls';
import { isMultiRoleMeta } from './run-details';
import { TeamRunCard } from './TeamRunCard';
import { TeamRunDetails } from './TeamRunDetails';
import { askTurboAdvice } from './turbo-advice';
import { MODEL_CATALOG, isGatedModel, isOpenRouterModel } from '../models/catalogue';
import { arenaOf, createModelTester, openModelTester, type ModelTester } from './model-tester';
import { ModelTesterView } from './ModelTesterView';
import { TesterRail } from './TesterRail';
import { registerTurboTelemetry } from './TurboRunTelemetry';
import { createAgentRoom } from './agent-room';
import { AgentRoomPage, RoomRoster, RoomTabBadge } from './AgentRoomView';
import { newId } from '../common/ids';
import { loadRoom, saveRoom } from '../storage';
import './team.css';

/**
 * The team runs in the chat: an armed mode or Call In takes the send (opened
 * with the window's road, so registered before it), the composer's status line
 * and controls, and the card and details of team replies.
 */
export function registerTeamRuns(): void {
  sendRoutes.open = (store, deps) => {
    const runs = openTeamRuns(store, deps);
    return { take: runs.route, subscribe: runs.subscribe, busy: () => !!runs.current().busy };
  };
  addComposerSlot('lines', 'team-status', ({ store }) => <TeamStatusLine store={store} />);
  addComposerSlot('controls', 'team', ({ store, chat, preparing }) => <TeamComposerControls store={store} chat={chat} describing={preparing} />);
  messageSlots.replyCard = (m) => (m.customRun !== undefined && isMultiRoleMeta(m.meta) ? <TeamRunCard message={m} /> : null);
  messageSlots.replyDetails = (m) => <TeamRunDetails message={m} />;
}

function SwarmSidePanel({ store, chat }: { store: FrameStore; chat: Conversation | undefined }) {
  const state = useFrame(store);
  const settings = state.settings;
  const runs = teamRunsOf(store);
  const env = { liveModels: state.liveModels, fableArmed: settings.fableArmed, hasOrKey: settings.openrouterEnabled !== false && Boolean(settings.openrouterApiKey) };
  const draft = () => readDraftText(draftKey(chat));
  const call = teamCallOver((request) => streamChatCompletion(store.state.settings, request));
  return (
    <div className="swarm-side">
      <button type="button" disabled title="Multi-role is temporarily unavailable">Multi-role settings</button>
      <button type="button" disabled title="Custom Swarm is temporarily unavailable">Custom Swarm · coming soon</button>
      <CallInSettings config={normalizeCallIn(settings.advancedCallIn)} env={env} onSave={(config) => void store.updateSettings((s) => ({ ...s, advancedCallIn: { ...config } }))} />
      <SwarmPanel
        config={swarmConfig(settings)}
        onChange={(next) => writeSwarm(store, runs, { ...next, mode: next.mode ?? null })}
        env={env}
        chatModel={effectiveModel(chat, settings, undefined)}
        dual={chat ? multitaskOn(store, chat) : null}
        onToggleDual={() => {
          if (!chat) return;
          const toDual = chat.mode !== 'dual';
          void store.patchConversation(chat.id, toDual ? { mode: 'dual', zaruRoruOn: true } : { mode: 'single' });
        }}
        advice={{
          adviceKey: chat ? chat.id : `fresh:${draft()}`,
          canRecommend: providerKey(settings, 'openrouter') !== '',
          onRecommend: (signal) => askTurboAdvice(call, draft(), chat?.messages ?? [], signal),
        }}
      />
    </div>
  );
}

export function registerTeamPanel(): void {
  registerTurboTelemetry();
  registeredPanels.swarm = {
    title: () => 'Swarm',
    live: ({ store }) => !!teamRunsOf(store)?.current().busy,
    content: ({ store, chat }) => <SwarmSidePanel store={store} chat={chat} />,
  };
}

const testers = new WeakMap<FrameStore, ModelTester>();
const testerOf = (store: FrameStore) => {
  let tester = testers.get(store);
  if (!tester) testers.set(store, (tester = createModelTester(store, { streamChatCompletion })));
  return tester;
};

function TesterMain({ store }: { store: FrameStore }) {
  const state = useFrame(store);
  const chat = state.conversations.find((c) => c.id === state.activeChatId);
  const arena = arenaOf(chat);
  const tester = testerOf(store);
  const settings = state.settings;
  const hasOrKey = settings.openrouterEnabled !== false && Boolean(settings.openrouterApiKey);
  if (!chat || !arena) {
    return (
      <div className="tester-empty">
        <p>No Model Tester session open.</p>
        <p>Start one from the ＋ in the sidebar.</p>
        <button type="button" onClick={() => tester.newModelTest()}>⚔ New model test</button>
      </div>
    );
  }
  const options = MODEL_CATALOG.map((m) => m.id).filter((id) => (!isGatedModel(id) || settings.fableArmed) && (!isOpenRouterModel(id) || hasOrKey));
  return <ModelTesterView chatId={chat.id} arena={arena} tester={tester} liveModels={state.liveModels} fableArmed={settings.fableArmed} hasOrKey={hasOrKey} modelOptions={options} />;
}

export function registerModelTester(): void {
  registeredViews.arena = {
    sidebar: ({ store }) => <TesterRail store={store} tester={testerOf(store)} />,
    tab: 'Model Tester',
    icon: IconFlask, toolsPlace: 1, open: openModelTester,
    tabTitle: 'Model Tester — up to 6 models (any provider/host) answer every prompt side by side from the same context; compare and crown the best',
    content: ({ store }) => <TesterMain store={store} />,
  };
}

/** The one room of the window, loaded as the window starts; nothing is saved before that. */
export function registerAgentRoom(store: FrameStore): void {
  const room = createAgentRoom({
    streamChatCompletion,
    settings: () => store.state.settings,
    loadRoom,
    saveRoom,
    newId,
  });
  void room.load().catch((e: unknown) => store.logEvent('room_load_failed', e instanceof Error ? e.message : String(e)));
  registeredViews.room = {
    tab: 'Agent Room',
    icon: IconUsers, toolsPlace: 6, tabTitle: 'Agent Room — a roster of peer agents that can message each other',
    content: () => <AgentRoomPage room={room} />,
    badge: () => <RoomTabBadge room={room} />,
    sidebar: () => <RoomRoster room={room} />,
  };
}
