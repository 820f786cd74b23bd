import { Fragment, useEffect, useState, type ReactNode } from 'react';
import { isNativeShell } from '../../platform/bridge';
import { STORAGE_PROBLEM_EVENT } from '../../storage';
import { dualLayout } from '../../chat/transcript/dual-pairs';
import { LONG_CHAT_MESSAGES } from '../../chat/transcript/Transcript';
import { BUILD_ID } from '../build-id';
import type { FrameStore } from '../../store/frame-store';
import { useFrame, useQuietFrame } from '../../store/use-frame';
import { activeChatEmpty, type MainView } from '../../store/views';
import type { Conversation } from '../../storage/records';
import { ChatView } from './ChatView';
import { DeleteConfirm, type DeleteAsk } from '../../ui/DeleteConfirm';
import { registeredOverlays, registeredPanels, registeredViews, type PanelRegistry } from '../../ui/panels';
import { SidePanelHost } from './SidePanelHost';
import { Sidebar } from './Sidebar';
import { registeredRowDrop, registeredSlots, type ChatSlots } from '../../store/slots';
import { ErrorBanner } from '../../ui/ErrorBanner';
import { Toasts } from './Toasts';
import { TopBar } from './TopBar';
import { watchExternalLinks, watchLeaving, watchOnlineClock, watchOverlayScrollbars, watchQuickArchive, watchSwipes } from './window-behaviour';

interface Props {
  store: FrameStore;
  /** The account pill and its menu, at the sidebar's foot. */
  account: ReactNode;
  /** The Settings dialog while it is open. */
  settings?: ReactNode;
  publishLive: () => void;
  panels?: PanelRegistry;
  slots?: ChatSlots;
  /** The update or building pill, once updates offer one. */
  updatePill?: ReactNode;
}

function useHash(): string {
  const [hash, setHash] = useState(window.location.hash);
  useEffect(() => {
    const update = () => setHash(window.location.hash);
    window.addEventListener('hashchange', update);
    return () => window.removeEventListener('hashchange', update);
  }, []);
  return hash;
}

function DebugOverlay({ store }: { store: FrameStore }) {
  const state = useFrame(store);
  const chat = store.activeChat();
  const gens = state.generations[chat?.id ?? ''] ?? [];
  const pairs = chat ? dualLayout(chat, gens, chat.messages.length > LONG_CHAT_MESSAGES).pairs : 0;
  const items = gens.map((g) => `[h${g.head ?? '-'}:${g.status}:${g.text?.length ?? 0}c]`).join(' ') || '(none)';
  const events =
    state.events
      .slice(-6)
      .map((e) => (e.detail ? `${e.type} ${e.detail.slice(0, 18)}` : e.type))
      .join(' › ') || '(no events)';
  return (
    <div className="debug-overlay">
      <div>
        {BUILD_ID} · mode:{chat?.mode ?? 'single'} · gens:{gens.length} · pairs:{pairs} · fc:{String(chat?.zaruRoruOn !== false)}
      </div>
      <div>{items}</div>
      <div>{events}</div>
    </div>
  );
}

/** The first-level heading of the main area, for screen readers: the chat or view it shows. */
function screenHeading(view: MainView, chat: Conversation | undefined, quickHome: boolean): string {
  if (view !== 'dual') return registeredViews[view]?.tab ?? 'Lumaro Quarn';
  const title = chat ? chat.title || 'Untitled' : undefined;
  if (quickHome) return title ? `Quick chat: ${title}` : 'Quick chat';
  return title ?? 'DuveZoviz';
}

export function MainFrame({ store, account, settings, publishLive, panels = registeredPanels, slots = registeredSlots, updatePill }: Props) {
  const state = useQuietFrame(store);
  const [deleteAsk, setDeleteAsk] = useState<DeleteAsk | null>(null);
  const hash = useHash();

  useEffect(() => {
    const stops = [watchOverlayScrollbars(), watchSwipes(store), watchLeaving(store), watchQuickArchive(store), watchOnlineClock(store)];
    if (isNativeShell()) stops.push(watchExternalLinks(store));
    // A stored document that did not parse was moved aside: the user hears of it.
    const problem = (e: Event) => store.showError(String((e as CustomEvent).detail));
    window.addEventListener(STORAGE_PROBLEM_EVENT, problem);
    stops.push(() => window.removeEventListener(STORAGE_PROBLEM_EVENT, problem));
    return () => stops.forEach((stop) => stop());
  }, [store]);

  const askDelete = (ask: DeleteAsk) => {
    if (!ask.chatIds.length && !ask.folderIds.length) return;
    store.closeMenu();
    setDeleteAsk(ask);
  };

  const chat = store.activeChat();
  const quickHome = store.showingQuickHome();
  const panelOpen = state.sidePanel !== null && Boolean(panels[state.sidePanel]);
  const appClass = ['app', panelOpen ? 'with-panel' : '', state.sidebarOpen ? 'sidebar-open' : '', registeredRowDrop.drop?.dragging(store) ? 'art-dragging' : ''].filter(Boolean).join(' ');
  const mainClass = [
    'main',
    activeChatEmpty(chat) ? 'main-empty' : '',
    quickHome ? 'quick-home' : '',
    quickHome && activeChatEmpty(chat) ? 'quick-welcome' : '',
  ].filter(Boolean).join(' ');

  return (
    <div className={appClass} data-view="app">
      <Toasts store={store} />
      {deleteAsk && <DeleteConfirm store={store} ask={deleteAsk} onDone={() => setDeleteAsk(null)} />}
      {state.sidebarOpen && <div className="sidebar-backdrop" onClick={() => store.setSidebarOpen(false)} />}
      <Sidebar store={store} account={account} onAskDelete={askDelete} />
      <main className={mainClass}>
        <h1 className="sr-only">{screenHeading(state.mainView, chat, quickHome)}</h1>
        <TopBar store={store} panels={panels} publishLive={publishLive} updatePill={updatePill} />
        <ErrorBanner store={store} />
        {state.mainView === 'dual' && <ChatView store={store} slots={slots} />}
        {state.mainView !== 'dual' && registeredViews[state.mainView]?.content({ store, settings: state.settings })}
      </main>
      {hash.includes('debug') && <DebugOverlay store={store} />}
      {state.settingsOpen && settings}
      <SidePanelHost store={store} panels={panels} />
      {registeredOverlays.map((overlay, i) => <Fragment key={i}>{overlay({ store, chat })}</Fragment>)}
    </div>
  );
}
