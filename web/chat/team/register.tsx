// The team modes' place in the window: the "Swarm" side panel.

import { registeredPanels } from '../../app/frame/panels';
import type { FrameStore } from '../../app/state/frame-store';
import { effectiveModel } from '../../app/state/top-bar';
import { useFrame } from '../../app/state/use-frame';
import type { Conversation } from '../../storage/records';
import { draftKey } from '../composer/composer-rules';
import { readDraftText } from '../composer/composer-state';
import { streamChatCompletion } from '../model-calls';
import { providerKey } from '../usable-model';
import { normalizeCallIn } from './call-in';
import { swarmConfig } from './swarm-config';
import { CallInSettings, SwarmPanel } from './SwarmPanel';
import { teamCallOver } from './team-call';
import { teamRunsOf } from './team-runs';
import { multitaskOn, writeSwarm } from './TeamControls';
import { askTurboAdvice } from './turbo-advice';
import './team.css';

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
  registeredPanels.swarm = {
    title: () => 'Swarm',
    live: ({ store }) => !!teamRunsOf(store)?.current().busy,
    content: ({ store, chat }) => <SwarmSidePanel store={store} chat={chat} />,
  };
}
