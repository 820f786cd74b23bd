// The team controls the composer shows: the swarm button, Call In and, while a
// run works, the status line with one stop per running kind.

import { useSyncExternalStore } from 'react';
import type { FrameStore } from '../store/frame-store';
import { effectiveModel } from '../store/top-bar';
import { useFrameSelect, useQuietFrame } from '../store/use-frame';
import type { Conversation } from '../storage/records';
import { normalizeCallIn } from './call-in';
import { CallInControl } from './CallInControl';
import { swarmConfig } from './swarm-config';
import { SwarmMenu } from './SwarmMenu';
import { STOP_LABELS, teamRunsOf, type TeamRuns, type TeamState } from './team-runs';

const IDLE: TeamState = { busy: null, running: [], callInArmed: false };
const noRuns = { subscribe: () => () => undefined, current: () => IDLE };

/** The window's team state; idle where no team runs are open. */
export function useTeamState(store: FrameStore): TeamState {
  const runs = teamRunsOf(store) ?? noRuns;
  return useSyncExternalStore(runs.subscribe, runs.current);
}

/** Multitask is on for a dual chat unless switched off; with no chat, as chosen for the next new chat, by default unless it would be a quick chat. */
export const multitaskOn = (store: FrameStore, chat: Conversation | undefined) =>
  chat ? chat.mode === 'dual' && chat.zaruRoruOn !== false : (store.state.newChatDualChoice ?? !store.showingQuickHome());

/** Multitask for the open chat, or kept for the next new chat when none is open. */
export function setMultitask(store: FrameStore, chat: Conversation | undefined, on: boolean): void {
  if (chat) void store.patchConversation(chat.id, { mode: on ? 'dual' : 'single', zaruRoruOn: on });
  else store.setNewChatDualChoice(on);
}

/** Writes a mode choice; any chosen mode disarms Call In. */
export function writeSwarm(store: FrameStore, runs: TeamRuns | undefined, next: Record<string, unknown>): void {
  void store.updateSettings((s) => ({ ...s, swarm: next }));
  if (next.mode) runs?.disarmCallIn();
}

export function TeamStatusLine({ store }: { store: FrameStore }) {
  const team = useTeamState(store);
  const runs = teamRunsOf(store);
  if (!team.busy || !runs) return null;
  return (
    <div className="team-status" role="status">
      <span className="team-dot" aria-hidden="true" />
      <span>{team.busy}</span>
      {team.running.map((kind) => (
        <button key={kind} type="button" className="composer-btn stop" onClick={() => runs.stop(kind)}>
          {STOP_LABELS[kind]}
        </button>
      ))}
    </div>
  );
}

export function TeamComposerControls({ store, chat, describing }: { store: FrameStore; chat: Conversation | undefined; describing: boolean }) {
  const state = useQuietFrame(store);
  const team = useTeamState(store);
  const generating = useFrameSelect(store, (s) => (chat ? s.generations[chat.id]?.length ?? 0 : 0) > 0);
  const runs = teamRunsOf(store);
  if (!runs) return null;
  const settings = state.settings;
  const config = swarmConfig(settings);
  const chatModel = effectiveModel(chat, settings, undefined) ?? '';
  return (
    <>
      <SwarmMenu
        config={config}
        chatModel={chatModel}
        dual={multitaskOn(store, chat)}
        disabled={describing}
        onChange={(next) => writeSwarm(store, runs, { ...next, mode: next.mode ?? null })}
        onSetDual={(on) => setMultitask(store, chat, on)}
        onOpenSettings={() => store.setSidePanel('swarm')}
      />
      <CallInControl
        config={normalizeCallIn(settings.advancedCallIn)}
        armed={team.callInArmed}
        disabled={describing || generating || !!team.busy}
        liveModels={state.liveModels}
        fableArmed={settings.fableArmed}
        hasOrKey={settings.openrouterEnabled !== false && Boolean(settings.openrouterApiKey)}
        onSave={(config) => void store.updateSettings((s) => ({ ...s, advancedCallIn: { ...config } }))}
        onToggle={runs.toggleCallIn}
      />
    </>
  );
}
