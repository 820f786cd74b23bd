// The sidebar's navigation tabs: Quick chat, DuveZoviz, the views with a tab
// of their own, and the Tools group that folds the tool views into one button.
// What a view's tab shows and does comes from its registration.

import { Fragment } from 'react';
import type { FrameStore } from '../../store/frame-store';
import { latestOtherQuickChat } from '../../store/quick-home';
import { useQuietFrame } from '../../store/use-frame';
import type { MainView } from '../../store/views';
import { IconChevronRight, IconMessage, IconSliders, IconZap } from '../../ui/icons';
import { registeredViews, type ViewEntry } from '../../ui/panels';

const TOOLS_TITLE = 'Model Tester, Artifacts, Tech Support, Image Crafter, Agent Room, Knowledge';

type ViewTabEntry = [MainView, ViewEntry];

/** Views with a tab of their own, in registration order, and the Tools group's, by place. */
function viewTabs(views: typeof registeredViews): { own: ViewTabEntry[]; tools: ViewTabEntry[] } {
  const all = Object.entries(views).filter((e): e is ViewTabEntry => e[1] !== undefined);
  const place = ([, e]: ViewTabEntry) => e.toolsPlace ?? 0;
  return {
    own: all.filter(([, e]) => e.toolsPlace === undefined),
    tools: all.filter(([, e]) => e.toolsPlace !== undefined).sort((a, b) => place(a) - place(b)),
  };
}

export function SidebarTabs({ store, quickHome, onQuickChat }: { store: FrameStore; quickHome: boolean; onQuickChat(): void }) {
  const state = useQuietFrame(store);
  const lastQuick = latestOtherQuickChat(state.conversations, state.activeChatId, Date.now());
  const { own, tools } = viewTabs(registeredViews);
  return (
    <nav className="tabs">
      <div className="tab-line">
        <button
          type="button"
          className={`tab${quickHome ? ' active' : ''}`}
          title="Quick Chat — start a fresh question. Previous questions stay in the sidebar."
          onClick={onQuickChat}
        >
          <IconZap size={15} /> Quick chat
        </button>
        {lastQuick && (
          <button type="button" className="tab-last" title={`Last chat: ${lastQuick.title}`} onClick={() => store.openChat(lastQuick.id)}>
            ← last
          </button>
        )}
      </div>
      <button type="button" className={`tab${state.mainView === 'dual' && !quickHome ? ' active' : ''}`} onClick={() => store.leaveToolView()}>
        <IconMessage size={15} /> DuveZoviz
      </button>
      {own.map(([view, entry]) => (
        <ViewTab key={view} store={store} view={view} entry={entry} active={state.mainView === view} />
      ))}
      {tools.length > 0 && <ToolsGroup store={store} tools={tools} />}
    </nav>
  );
}

function ViewTab({ store, view, entry, active }: { store: FrameStore; view: MainView; entry: ViewEntry; active: boolean }) {
  const Icon = entry.icon;
  return (
    <button
      type="button"
      className={`tab${active ? ' active' : ''}`}
      title={entry.tabTitle}
      onClick={() => (entry.open ? entry.open(store) : store.switchMainView(view))}
    >
      {Icon && <Icon size={15} />}
      <span>{entry.tab}</span>
      {entry.badge?.()}
    </button>
  );
}

/** Collapsed, the group's button stands for the tool shown and carries the tools' counts. */
function ToolsGroup({ store, tools }: { store: FrameStore; tools: ViewTabEntry[] }) {
  const state = useQuietFrame(store);
  const open = state.toolsGroupOpen;
  const shown = open ? undefined : tools.find(([view]) => view === state.mainView);
  return (
    <div className="tools-group">
      <button
        type="button"
        className={`tab tools-toggle${shown ? ' active' : ''}`}
        title={open ? 'Collapse tools' : TOOLS_TITLE}
        aria-expanded={open}
        onClick={() => store.set({ toolsGroupOpen: !open })}
      >
        <IconSliders size={15} />
        <span>{shown ? shown[1].tab : 'Tools'}</span>
        {!open && tools.map(([view, entry]) => <Fragment key={view}>{entry.badge?.()}</Fragment>)}
        <span className={`chevron${open ? ' open' : ''}`}>
          <IconChevronRight size={14} />
        </span>
      </button>
      {open && (
        <div className="tools-list">
          {tools.map(([view, entry]) => (
            <ViewTab key={view} store={store} view={view} entry={entry} active={state.mainView === view} />
          ))}
        </div>
      )}
    </div>
  );
}
