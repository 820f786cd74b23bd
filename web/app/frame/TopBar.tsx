import { useEffect, useRef, useState, type ReactNode } from 'react';
import ModelPicker from '../../chat/ModelPicker';
import { IconFanOut, IconFolder, IconMenu, IconPalette, IconPaperclip, IconSliders } from '../../ui/icons';
import type { FrameStore } from '../../store/frame-store';
import type { Conversation } from '../../storage/records';
import { PICKER_DISABLED_TITLES, effectiveModel, generationTimerText, lastPick, modelNote, pickTarget, pinHost, rememberPick } from '../../store/top-bar';
import { useFrameSelect, useQuietFrame } from '../../store/use-frame';
import type { SidePanel } from '../../store/views';
import type { PanelRegistry } from '../../ui/panels';
import { soonOrWithInput } from '../../common/with-input';

const PANEL_ICONS: Record<SidePanel, ReactNode> = {
  artifacts: <IconPaperclip size={16} />,
  control: <IconSliders size={16} />,
  swarm: <IconFanOut size={16} />,
  files: <IconFolder size={16} />,
  images: <IconPalette size={16} />,
};
const PANEL_ORDER: SidePanel[] = ['artifacts', 'images', 'control', 'swarm', 'files'];

/** While the active chat is busy: the live snapshot at once, every 1.5 s, and once more when it ends. */
function useLivePublish(busy: boolean, publish: () => void): void {
  // The latest publisher, so a new one on each render does not restart the clock.
  const publishRef = useRef(publish);
  publishRef.current = publish;
  useEffect(() => {
    if (!busy) return;
    publishRef.current();
    const snapshot = setInterval(() => publishRef.current(), 1_500);
    return () => {
      clearInterval(snapshot);
      publishRef.current();
    };
  }, [busy]);
}

const TIMER_TICK_MS = 100;

/**
 * The generation time while the chat is busy; only this span redraws with it.
 * It is read again with every streamed update of the chat's replies, which
 * draws it in the frame the reply is drawn in anyway, and on a 100 ms clock
 * only while no update comes. The clock ticks with the user's key or click
 * when that comes first, so that typing draws it in the keystroke's frame.
 */
function GenerationTimer({ store, chat, busy }: { store: FrameStore; chat: Conversation | undefined; busy: boolean }) {
  const [, setTick] = useState(0);
  useFrameSelect(store, (s) => (busy && chat ? s.generations[chat.id] : undefined));
  const start = useRef<number | null>(null);
  if (busy) start.current ??= Date.now();
  else start.current = null;
  useEffect(() => (busy ? soonOrWithInput(() => setTick(Date.now()), TIMER_TICK_MS) : undefined));
  const timer = generationTimerText(chat, busy ? start.current : null, Date.now());
  return timer ? (
    <span className={`gen-timer${busy ? ' running' : ''}`} title="Generation time">
      {timer}
    </span>
  ) : null;
}

export function TopBar({ store, panels, updatePill, publishLive }: {
  store: FrameStore;
  panels: PanelRegistry;
  /** The update or building pill, when updates offer one. */
  updatePill?: ReactNode;
  publishLive: () => void;
}) {
  const state = useQuietFrame(store);
  const ref = useRef<HTMLElement>(null);
  const chat = store.activeChat();
  const busy = useFrameSelect(store, (s) => (s.generations[chat?.id ?? '']?.length ?? 0) > 0);
  const ctx = { store, chat };
  // A panel's live mark may follow other state than the frame's (a team run); it is read whenever the frame changes.
  const live = useFrameSelect(store, () => PANEL_ORDER.filter((p) => panels[p]?.live?.(ctx)).join(' '));
  useLivePublish(busy, publishLive);
  const { settings } = state;

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const write = () => document.documentElement.style.setProperty('--topbar-h', `${el.offsetHeight}px`);
    write();
    const observer = new ResizeObserver(write);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const model = effectiveModel(chat, settings, lastPick(store));
  const note = modelNote(model, settings.fableArmed);

  const pick = (id: string) => {
    const target = pickTarget(state.mainView, chat, settings, id);
    if (target.kind === 'ignore') return;
    rememberPick(store, id);
    if (target.kind === 'default') void store.setSetting('model', id);
    if (target.kind === 'chat') void store.patchConversation(target.id, { model: id });
    store.focusComposer();
  };

  return (
    <header className="topbar" ref={ref}>
      <button type="button" className="menu-btn" title="Chats" aria-label="Open chats" onClick={() => store.setSidebarOpen(!state.sidebarOpen)}>
        <IconMenu />
      </button>
      <div className="topbar-picker">
        <ModelPicker
          value={model}
          onChange={pick}
          liveModels={state.liveModels}
          fableArmed={settings.fableArmed}
          hasOrKey={settings.openrouterEnabled !== false && Boolean(settings.openrouterApiKey)}
          disabled={Boolean(PICKER_DISABLED_TITLES[state.mainView])}
          disabledTitle={PICKER_DISABLED_TITLES[state.mainView]}
          onLeaveForChat={store.leaveToolView}
          defaultModel={settings.model}
          onMakeDefault={(id) => void store.setSetting('model', id)}
          favorites={settings.favoriteModels}
          onToggleFavorite={(id) =>
            void store.updateSettingsWith((s) => ({
              ...s,
              favoriteModels: s.favoriteModels.includes(id) ? s.favoriteModels.filter((f) => f !== id) : [...s.favoriteModels, id],
            }))
          }
          orProviderSort={settings.orProviderSort}
          onChangeOrProviderSort={(v) => void store.setSetting('orProviderSort', v)}
          pins={settings.orProviderPins}
          onPinProvider={(modelId, host) => void store.updateSettingsWith((s) => pinHost(s, modelId, host))}
        />
      </div>
      <GenerationTimer store={store} chat={chat} busy={busy} />
      {note && <span className="model-note">{note}</span>}
      {updatePill}
      <div className="panel-buttons">
        {PANEL_ORDER.filter((p) => panels[p] && (p !== 'files' || chat)).map((p) => {
          const entry = panels[p]!;
          const classes = ['panel-btn', live.split(' ').includes(p) ? 'live' : '', state.sidePanel === p ? 'active' : ''].filter(Boolean).join(' ');
          const title = entry.title(ctx);
          const badge = entry.badge?.(ctx);
          return (
            <button key={p} type="button" className={classes} title={title} aria-label={badge ? `${title} (${badge.trim()})` : title} aria-pressed={state.sidePanel === p}
              onClick={() => store.setSidePanel((open) => (open === p ? null : p))}>
              {PANEL_ICONS[p]}
              {badge}
            </button>
          );
        })}
      </div>
    </header>
  );
}
