import { useState, type ReactNode } from 'react';
import type { Conversation, Folder } from '../../storage/records';
import { IconChevronRight, IconPlus } from '../../ui/icons';
import { BUILD_ID } from '../build-id';
import {
  archivedGroup,
  flatChats,
  ordinaryChats,
  pinnedChats,
  selectionText,
  selectionToDelete,
  sortWorkspaces,
  ungroupedChats,
  workspaceChats,
  type ListMode,
} from '../../store/chat-lists';
import type { FrameStore } from '../../store/frame-store';
import { quickList } from '../../store/quick-home';
import { useQuietFrame } from '../../store/use-frame';
import { isQuickHome } from '../../store/views';
import { ChatRow, type RowSelection } from './ChatRow';
import type { DeleteAsk } from '../../ui/DeleteConfirm';
import { registeredViews } from '../../ui/panels';
import { SidebarTabs } from './SidebarTabs';
import { SupportRail } from '../../chat/tickets/SupportRail';
import { PlacedMenu, anchorOf } from '../../ui/PlacedMenu';

interface Props {
  store: FrameStore;
  account: ReactNode;
  onAskDelete(ask: DeleteAsk): void;
}

export function Logo() {
  return (
    <svg className="brand-logo" width="22" height="22" viewBox="0 0 24 24" aria-hidden="true">
      <path d="M12 2l8.66 5v10L12 22l-8.66-5V7z" fill="none" stroke="#b9bec7" strokeWidth="1.6" />
      <path d="M8 10l4 4 4-4" fill="none" stroke="var(--accent)" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

export function Sidebar({ store, account, onAskDelete }: Props) {
  const state = useQuietFrame(store);
  const [listMode, setListMode] = useState<ListMode>('workspaces');
  const [selecting, setSelecting] = useState(false);
  const [chatTicks, setChatTicks] = useState<Set<string>>(new Set());
  const [folderTicks, setFolderTicks] = useState<Set<string>>(new Set());
  const newWorkspace = state.newWorkspaceName;
  const setNewWorkspace = (name: string | null) => store.set({ newWorkspaceName: name });
  const [archiveView, setArchiveView] = useState(false);

  const active = store.activeChat();
  const quickHome = isQuickHome(state.mainView, active, state.quickHomeIntent);
  const now = Date.now();

  const leaveSelect = () => {
    setSelecting(false);
    setChatTicks(new Set());
    setFolderTicks(new Set());
  };

  const toggleIn = (set: Set<string>, id: string) => {
    const next = new Set(set);
    if (!next.delete(id)) next.add(id);
    return next;
  };

  const selectionFor = (chat: Conversation): RowSelection => ({
    on: selecting,
    ticked: chatTicks.has(chat.id),
    byWorkspace: Boolean(chat.folderId && folderTicks.has(chat.folderId)),
    toggle: () => setChatTicks((t) => toggleIn(t, chat.id)),
  });

  const askChat = (chat: Conversation) => onAskDelete({ chatIds: [chat.id], folderIds: [] });
  const row = (chat: Conversation) => (
    <ChatRow key={chat.id} store={store} chat={chat} selection={selectionFor(chat)} onAskDelete={askChat} />
  );

  const workspace = (f: Folder, chats: Conversation[]) => (
    <WorkspaceGroup
      key={f.id}
      store={store}
      folder={f}
      chats={chats}
      row={row}
      selecting={selecting}
      ticked={folderTicks.has(f.id)}
      onTick={() => setFolderTicks((t) => toggleIn(t, f.id))}
    />
  );

  return (
    <aside className={`sidebar${quickHome ? ' sidebar-quick' : ''}`}>
      <div className="brand">
        <Logo />
        <span className="brand-name">
          Lumaro <em>Quarn</em>
        </span>
        <span className="build-tag" title="Current build — bumps each update">
          {BUILD_ID}
        </span>
      </div>
      <SidebarTabs
        store={store}
        quickHome={quickHome}
        onQuickChat={() => {
          leaveSelect();
          store.goQuickHome();
        }}
      />
      <div className="sidebar-list" data-rows="">
        {registeredViews[state.mainView]?.sidebar ? (
          registeredViews[state.mainView]!.sidebar!({ store })
        ) : state.mainView === 'support' ? (
          <SupportRail store={store} onAskDelete={onAskDelete} />
        ) : quickHome ? (
          <QuickChatList store={store} archive={archiveView} onToggle={() => setArchiveView((a) => !a)} now={now} row={row} />
        ) : (
          <>
            {newWorkspace !== null ? (
              <form
                className="new-workspace"
                onSubmit={(e) => {
                  e.preventDefault();
                  void store.createFolder(newWorkspace);
                }}
              >
                <input
                  autoFocus
                  placeholder="Workspace name…"
                  aria-label="Workspace name"
                  value={newWorkspace}
                  onChange={(e) => setNewWorkspace(e.target.value)}
                  onKeyDown={(e) => e.key === 'Escape' && setNewWorkspace(null)}
                />
                <button type="submit">Add</button>
                <button type="button" aria-label="Cancel new workspace" onClick={() => setNewWorkspace(null)}>
                  ✕
                </button>
              </form>
            ) : (
              <button type="button" className="new-workspace-btn" onClick={() => setNewWorkspace('')}>
                ＋ New workspace
              </button>
            )}
            <div className="group-label">Workspaces</div>
            {state.conversations.length === 0 && state.folders.length === 0 && (
              <p className="sidebar-empty">
                {state.appLoaded ? 'No chats yet. Make a workspace, then add a chat inside it with its ＋.' : 'Loading your chats…'}
              </p>
            )}
            <div className="list-mode" role="group" title="What the sidebar lists">
              {(
                [
                  ['workspaces', 'Workspaces only — open one to see its chats'],
                  ['chats', 'Every chat, flat, no workspaces'],
                  ['all', 'Workspaces with their chats nested inside'],
                ] as const
              ).map(([mode, title]) => (
                <button key={mode} type="button" title={title} aria-pressed={listMode === mode} onClick={() => setListMode(mode)}>
                  {mode}
                </button>
              ))}
            </div>
            {listMode !== 'workspaces' && pinnedChats(state.conversations).length > 0 && (
              <section className="chat-group">
                <div className="group-label">Pinned</div>
                {pinnedChats(state.conversations).map(row)}
              </section>
            )}
            <div className="utility-row">
              {state.folders.length > 1 && (
                <select
                  title="Sort workspaces"
                  aria-label="Sort workspaces"
                  value={state.settings.groupSort}
                  onChange={(e) => void store.setSetting('groupSort', e.target.value)}
                >
                  <option value="recentGroup">Recent workspaces</option>
                  <option value="recentChat">Recent chats</option>
                  <option value="alpha">A–Z</option>
                </select>
              )}
              {newWorkspace === null && (
                <label title="Select chats and workspaces to delete">
                  <input type="checkbox" checked={selecting} onChange={() => (selecting ? leaveSelect() : setSelecting(true))} />
                  {selecting ? 'Done selecting' : 'Enable select'}
                </label>
              )}
              {selecting && (
                <SelectAll
                  chats={ordinaryChats(state.conversations)}
                  folders={state.folders}
                  chatTicks={chatTicks}
                  folderTicks={folderTicks}
                  onChange={(c, f) => {
                    setChatTicks(c);
                    setFolderTicks(f);
                  }}
                />
              )}
            </div>
            {listMode !== 'chats' &&
              sortWorkspaces(state.folders.filter((f) => !f.archived), state.conversations, state.settings.groupSort).map((f) =>
                workspace(f, workspaceChats(state.conversations, f.id)),
              )}
            {listMode === 'chats' && <FlatGroup store={store} row={row} onBack={() => setListMode('workspaces')} />}
            {listMode === 'all' && ungroupedChats(state.conversations, state.folders).length > 0 && (
              <section className="chat-group">
                <div className="group-label">Ungrouped</div>
                {ungroupedChats(state.conversations, state.folders).map(row)}
              </section>
            )}
            <ArchivedGroup store={store} row={row} workspace={workspace} />
            {selecting && (chatTicks.size > 0 || folderTicks.size > 0) && (
              <BulkBar
                chats={state.conversations}
                chatTicks={chatTicks}
                folderTicks={folderTicks}
                onDelete={() =>
                  onAskDelete({
                    chatIds: selectionToDelete(state.conversations, chatTicks, folderTicks),
                    folderIds: [...folderTicks],
                    after: leaveSelect,
                  })
                }
              />
            )}
          </>
        )}
      </div>
      {account}
    </aside>
  );
}

function QuickChatList({ store, archive, onToggle, now, row }: {
  store: FrameStore;
  archive: boolean;
  onToggle(): void;
  now: number;
  row: (c: Conversation) => ReactNode;
}) {
  const state = useQuietFrame(store);
  const list = quickList(state.conversations, archive, now);
  const archivedCount = quickList(state.conversations, true, now).length;
  return (
    <section className="quick-list" aria-label={archive ? 'Quick Chat archive' : 'Quick Chat history'}>
      <div className="quick-list-head">
        <h2
          className="group-label"
          title="Up to 10 recent chats stay here. Chats archive after 24 hours of inactivity or when they fall outside the latest 10, whichever comes first. Nothing is deleted."
        >
          {archive ? 'Quick Chat Archive' : 'Daily Quick Chats'}
        </h2>
        <button
          type="button"
          className="pill"
          aria-label={archive ? 'Back to daily quick chats' : `Archive (${archivedCount}) — show archived quick chats`}
          onClick={onToggle}
        >
          {archive ? '← Back' : `Archive (${archivedCount})`}
        </button>
      </div>
      {list.length ? list.map(row) : <p className="sidebar-empty">{archive ? 'No archived quick chats yet.' : 'Your questions will appear here.'}</p>}
    </section>
  );
}

function WorkspaceGroup({ store, folder, chats, row, selecting, ticked, onTick }: {
  store: FrameStore;
  folder: Folder;
  chats: Conversation[];
  row: (c: Conversation) => ReactNode;
  selecting: boolean;
  ticked: boolean;
  onTick(): void;
}) {
  const state = useQuietFrame(store);
  const [renaming, setRenaming] = useState<string | null>(null);
  const open = folder.collapsed === false;
  const menuId = `folder:${folder.id}`;
  const chevron = (
    <span className={`chevron${open ? ' open' : ''}`} title={open ? 'Hide its chats' : 'Show its chats'}>
      <IconChevronRight size={14} />
    </span>
  );
  const finish = (commit: boolean) => {
    if (commit && renaming !== null) void store.renameWorkspace(folder.id, renaming);
    setRenaming(null);
  };
  return (
    <section className={`ws-group${folder.archived ? ' archived' : ''}`} data-folder-id={folder.id}>
      <div className="ws-head" onClick={() => renaming === null && void store.toggleFolderCollapsed(folder.id)}>
        {selecting && (
          <input
            type="checkbox"
            title="Select this whole workspace (and its chats) to delete"
            aria-label={`Select workspace ${folder.name}`}
            checked={ticked}
            onClick={(e) => e.stopPropagation()}
            onChange={onTick}
          />
        )}
        {renaming !== null ? (
          <>
            {chevron}
            <input
              autoFocus
              aria-label="Workspace name"
              value={renaming}
              onClick={(e) => e.stopPropagation()}
              onChange={(e) => setRenaming(e.target.value)}
              onBlur={() => finish(true)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') finish(true);
                if (e.key === 'Escape') finish(false);
              }}
            />
          </>
        ) : (
          // The head's own button, so the keyboard opens and closes the workspace too; its press reaches the head.
          <button type="button" className="ws-toggle" aria-expanded={open}>
            {chevron}
            <span className="ws-name" title={`Open ${folder.name}`}>
              {folder.name} <span className="ws-count">({chats.length})</span>
            </span>
          </button>
        )}
        {!folder.archived && (
          <button
            type="button"
            className="ws-add"
            title="New chat in this workspace"
            aria-label="New chat in this workspace"
            onClick={(e) => {
              e.stopPropagation();
              store.startNewChat('dual', folder.id);
            }}
          >
            <IconPlus size={14} />
          </button>
        )}
        <button
          type="button"
          className="row-menu-btn"
          title="Workspace actions…"
          onClick={(e) => {
            e.stopPropagation();
            store.toggleMenu(menuId, anchorOf(e.currentTarget));
          }}
        >
          <span aria-hidden="true">⋯</span>
        </button>
        {state.openMenu?.id === menuId && (
          <PlacedMenu anchor={state.openMenu.anchor} onClose={() => store.closeMenu()} label="Workspace actions">
            {[
              ...(!folder.archived
                ? ([
                    ['New chat', () => store.startNewChat('dual', folder.id)],
                    ['New single-agent chat', () => store.startNewChat('single', folder.id)],
                  ] as const)
                : []),
              ['Rename', () => setRenaming(folder.name)] as const,
              [folder.archived ? 'Restore from archive' : 'Archive workspace', () => void store.toggleWorkspaceArchived(folder.id)] as const,
              ['Delete workspace', () => void store.deleteWorkspaceGroup(folder.id, (question) => window.confirm(question))] as const,
            ].map(([label, action]) => (
              <button
                key={label}
                type="button"
                role="menuitem"
                onClick={() => {
                  store.closeMenu();
                  action();
                }}
              >
                {label}
              </button>
            ))}
          </PlacedMenu>
        )}
      </div>
      {open &&
        (chats.length ? (
          chats.map(row)
        ) : (
          <div className="ws-empty">
            <button type="button" title="New chat — ZaruRoru, so you never wait on a reply" onClick={() => store.startNewChat('dual', folder.id)}>
              Empty — click to add a chat.
            </button>
            <button type="button" onClick={() => store.startNewChat('single', folder.id)}>
              Single
            </button>
          </div>
        ))}
    </section>
  );
}

function FlatGroup({ store, row, onBack }: { store: FrameStore; row: (c: Conversation) => ReactNode; onBack(): void }) {
  const state = useQuietFrame(store);
  const folderId = store.activeChat()?.folderId;
  const folder = state.folders.find((f) => f.id === folderId);
  const chats = flatChats(state.conversations, folderId);
  const name = folderId === undefined ? 'Recent' : (folder?.name ?? 'This workspace');
  return (
    <section className="chat-group">
      <div className="group-head">
        <button type="button" onClick={onBack}>
          ‹ Workspaces
        </button>
        <span className="group-label">
          {name} ({chats.length})
        </span>
        <button
          type="button"
          aria-label={folderId === undefined ? 'New chat' : `New chat in ${name}`}
          title={folderId === undefined ? 'New chat' : `New chat in ${name}`}
          onClick={() => store.startNewChat('dual', folder?.id)}
        >
          ＋
        </button>
      </div>
      {chats.length ? chats.map(row) : <p className="sidebar-empty">No chats in this workspace yet.</p>}
    </section>
  );
}

function ArchivedGroup({ store, row, workspace }: {
  store: FrameStore;
  row: (c: Conversation) => ReactNode;
  workspace: (f: Folder, chats: Conversation[]) => ReactNode;
}) {
  const state = useQuietFrame(store);
  const [collapsed, setCollapsed] = useState(true);
  const group = archivedGroup(state.conversations, state.folders, state.settings.groupSort);
  if (!group.folders.length && !group.chats.length) return null;
  if (collapsed)
    return (
      <button type="button" className="archived-toggle" onClick={() => setCollapsed(false)}>
        Expand Archived ({group.count})
      </button>
    );
  return (
    <section className="chat-group archived">
      <div className="group-label">Archived</div>
      {group.folders.map((g) => workspace(g.folder, g.chats))}
      {group.chats.map(row)}
      <button type="button" className="archived-toggle" onClick={() => setCollapsed(true)}>
        Collapse Archived
      </button>
    </section>
  );
}

function SelectAll({ chats, folders, chatTicks, folderTicks, onChange }: {
  chats: Conversation[];
  folders: Folder[];
  chatTicks: Set<string>;
  folderTicks: Set<string>;
  onChange(c: Set<string>, f: Set<string>): void;
}) {
  const everyone = chats.filter((c) => !c.quick && c.quarnProject === undefined);
  const all = everyone.every((c) => chatTicks.has(c.id)) && folders.every((f) => folderTicks.has(f.id));
  return (
    <button
      type="button"
      title="Tick every chat and group, archived ones included. System conversations (voice, swarm, room backends, the knowledge library) are left alone. Nothing is deleted until you press Delete and confirm."
      onClick={() =>
        all ? onChange(new Set(), new Set()) : onChange(new Set(everyone.map((c) => c.id)), new Set(folders.map((f) => f.id)))
      }
    >
      {all ? 'Clear selection' : `Select all (${everyone.length})`}
    </button>
  );
}

function BulkBar({ chats, chatTicks, folderTicks, onDelete }: {
  chats: Conversation[];
  chatTicks: Set<string>;
  folderTicks: Set<string>;
  onDelete(): void;
}) {
  const count = selectionToDelete(chats, chatTicks, folderTicks).length;
  return (
    <div className="bulk-bar">
      <span>{selectionText(folderTicks.size, count)}</span>
      <button type="button" className="danger" onClick={onDelete}>
        Delete
      </button>
    </div>
  );
}
