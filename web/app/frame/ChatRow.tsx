import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { chatNumberLabel } from '../../storage/conversation';
import type { Conversation } from '../../storage/records';
import { formatCost, formatCount } from '../../common/format';
import { formatWhen, relativeTime } from '../../common/time';
import { IconMessage } from '../../ui/icons';
import { plural } from '../../store/chat-lists';
import { NEW_WORKSPACE_ID, type FrameStore } from '../../store/frame-store';
import { archiveStatusText } from '../../store/quick-home';
import { useQuietFrame } from '../../store/use-frame';
import { createLongPress } from './long-press';
import { PlacedMenu, anchorOf } from '../../ui/PlacedMenu';
import { rowKeys } from '../../ui/focus';
import { registeredRowDrop, registeredSlots } from '../../store/slots';
import { useSecondClock } from '../../ui/second-clock';

export interface RowSelection {
  on: boolean;
  ticked: boolean;
  /** Its workspace is ticked: the row's own box is ticked and disabled. */
  byWorkspace: boolean;
  toggle(): void;
}

interface Props {
  store: FrameStore;
  chat: Conversation;
  selection: RowSelection;
  onAskDelete(chat: Conversation): void;
}

export function ChatRow({ store, chat, selection, onAskDelete }: Props) {
  const state = useQuietFrame(store);
  const [renaming, setRenaming] = useState<string | null>(null);
  const titleRef = useRef<HTMLSpanElement>(null);
  const [clipped, setClipped] = useState(false);
  const menuId = `chat:${chat.id}`;
  const press = useMemo(() => createLongPress((el) => store.toggleMenu(menuId, anchorOf(el))), [store, menuId]);

  useLayoutEffect(() => {
    const measure = () => {
      const el = titleRef.current;
      setClipped(Boolean(el && el.scrollWidth > el.clientWidth));
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [chat.title, renaming]);

  const folderName = state.folders.find((f) => f.id === chat.folderId)?.name;
  const title = chat.title || 'Untitled';
  const drop = registeredRowDrop.drop;
  const classes = [
    'chat-row',
    state.activeChatId === chat.id ? 'active' : '',
    drop?.hot(store, chat.id) ? 'drop-hot' : '',
    selection.on ? 'select-mode' : '',
  ].filter(Boolean).join(' ');

  const finishRename = (commit: boolean) => {
    if (commit && renaming !== null) void store.commitRename(chat.id, renaming);
    setRenaming(null);
  };

  const click = () => {
    if (press.consumeFired()) return;
    if (selection.on) {
      if (!selection.byWorkspace) selection.toggle();
      return;
    }
    store.openChat(chat.id);
  };

  const unread = state.unreadChatIds.includes(chat.id);
  const keys = rowKeys(click);
  // The menu is placed by itself over the page: it sits beside the row, so the row's name is its title alone.
  return (
    <>
      <div
        className={classes}
        data-chat-id={chat.id}
        role="link"
        aria-label={`${chat.pinned ? `${folderName ?? 'Ungrouped'} ` : ''}${title}${unread ? ', new activity' : ''}`}
        aria-current={state.activeChatId === chat.id ? 'page' : undefined}
        {...keys}
        onKeyDown={(e) => {
          // The context-menu key opens the row's menu, as a right click does.
          if (e.target === e.currentTarget && (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey))) {
            e.preventDefault();
            store.toggleMenu(menuId, anchorOf(e.currentTarget));
          } else keys.onKeyDown(e);
        }}
        onClick={click}
        onTouchStart={press.onTouchStart}
        onTouchMove={press.onTouchMove}
        onTouchEnd={press.onTouchEnd}
        onContextMenu={press.onContextMenu}
        {...drop?.handlers(store, chat.id)}
      >
        {selection.on && (
          <input
            type="checkbox"
            aria-label={`Select ${title}`}
            checked={selection.ticked || selection.byWorkspace}
            disabled={selection.byWorkspace}
            onClick={(e) => e.stopPropagation()}
            onChange={selection.toggle}
          />
        )}
        {chat.pinned && (
          <span className="chat-pin-label" title={`Pinned · in ${folderName ?? 'Ungrouped'}`}>
            {folderName ?? 'Ungrouped'}
          </span>
        )}
        <IconMessage size={13} className="chat-row-icon" />
        {unread && <span className="unread-dot" title="New activity" />}
        {renaming !== null ? (
          <input
            className="chat-rename"
            aria-label="Chat title"
            autoFocus
            value={renaming}
            onClick={(e) => e.stopPropagation()}
            onChange={(e) => setRenaming(e.target.value)}
            onBlur={() => finishRename(true)}
            onKeyDown={(e) => {
              e.stopPropagation();
              if (e.key === 'Enter') finishRename(true);
              if (e.key === 'Escape') finishRename(false);
            }}
          />
        ) : (
          <span
            ref={titleRef}
            className={`chat-title${clipped ? ' clipped' : ''}`}
            title={`${title}\nDouble-click to rename`}
            onDoubleClick={(e) => {
              e.stopPropagation();
              setRenaming(chat.title);
            }}
          >
            {title}
          </span>
        )}
        {registeredSlots.rowTitleNote?.({ store, chat })}
        {!selection.on && (
          <button
            type="button"
            className="row-menu-btn"
            aria-label={`Chat actions for ${title}`}
            onClick={(e) => {
              e.stopPropagation();
              store.toggleMenu(menuId, anchorOf(e.currentTarget));
            }}
          >
            ⋯
          </button>
        )}
      </div>
      {state.openMenu?.id === menuId && (
        <ChatRowMenu store={store} chat={chat} onRename={() => setRenaming(chat.title)} onAskDelete={onAskDelete} />
      )}
    </>
  );
}

/** A row of the chat index while the chats are read: it shows the chat and, clicked, opens it once it is read. */
export function IndexedRow({ store, chat }: { store: FrameStore; chat: Conversation }) {
  const state = useQuietFrame(store);
  const folderName = state.folders.find((f) => f.id === chat.folderId)?.name;
  const title = chat.title || 'Untitled';
  const active = state.activeChatId === chat.id;
  const open = () => store.openChat(chat.id);
  return (
    <div
      className={`chat-row${active ? ' active' : ''}`}
      data-chat-id={chat.id}
      role="link"
      aria-label={title}
      aria-current={active ? 'page' : undefined}
      {...rowKeys(open)}
      onClick={open}
    >
      {chat.pinned && <span className="chat-pin-label">{folderName ?? 'Ungrouped'}</span>}
      <IconMessage size={13} className="chat-row-icon" />
      {state.unreadChatIds.includes(chat.id) && <span className="unread-dot" title="New activity" />}
      <span className="chat-title" title={title}>
        {title}
      </span>
    </div>
  );
}

function ArchiveCountdown({ store, chat }: { store: FrameStore; chat: Conversation }) {
  const state = useQuietFrame(store);
  const now = useSecondClock();
  const guarded = store.archiveGuarded().has(chat.id);
  return (
    <div
      className="archive-countdown"
      title="Chats archive after 24 hours of inactivity or when they fall outside your latest 10, whichever comes first. Open or generating chats wait until you leave. Nothing is deleted."
    >
      {archiveStatusText(chat, state.conversations, now, guarded)}
    </div>
  );
}

/** Output tokens and billed cost summed over the chat's replies. */
function costLine(chat: Conversation) {
  const replies = chat.messages.filter((m) => m.role === 'assistant');
  const tokens = replies.reduce((n, m) => n + (m.tokensOut ?? 0), 0);
  const cost = replies.reduce((n, m) => n + (m.costUsd ?? 0), 0) + (chat.voiceSttCostUsd ?? 0);
  if (!tokens && !cost) return null;
  return (
    <div title="Output tokens + Venice's billed cost, summed across every reply in this chat (input tokens aren't summed — each turn's already counts the whole running context).">
      {formatCount(tokens)} tok out · {formatCost(cost)}
      {chat.voiceSttCostUsd ? ` (incl. ${formatCost(chat.voiceSttCostUsd)} transcription)` : ''}
    </div>
  );
}

function ChatRowMenu({ store, chat, onRename, onAskDelete }: { store: FrameStore; chat: Conversation; onRename(): void; onAskDelete(c: Conversation): void }) {
  const state = useQuietFrame(store);
  const number = chatNumberLabel(chat);
  const artifacts = chat.artifacts?.length ?? 0;
  const act = (action: () => void) => (e: React.MouseEvent) => {
    e.stopPropagation();
    store.closeMenu();
    action();
  };
  const lastActive = chat.updatedAt ? (chat.quick ? relativeTime(chat.updatedAt, state.onlineClock) : formatWhen(chat.updatedAt, state.onlineClock)) : '—';
  const canMove = !chat.archived && (state.folders.length > 0 || chat.quick);
  return (
    <PlacedMenu anchor={state.openMenu!.anchor} onClose={() => store.closeMenu()} className="chat-row-menu" label="Chat actions" role="group">
      <div className="row-menu-head" onClick={(e) => e.stopPropagation()}>
        <div className="row-menu-title">{chat.title || 'Untitled'}</div>
        {number && <div title="A stable number for pointing an AI at this chat">Chat {number}</div>}
        <div>Last active {lastActive}</div>
        <div>Created {chat.createdAt ? formatWhen(chat.createdAt) : '—'}</div>
        <div>
          {plural(chat.messages.length, 'message')} · {chat.mode === 'dual' ? 'ZaruRoru' : 'Single'}
          {artifacts > 0 && ` · ${artifacts} artifact${artifacts > 1 ? 's' : ''}`}
        </div>
        {costLine(chat)}
        {chat.quick && <ArchiveCountdown store={store} chat={chat} />}
      </div>
      {!chat.archived && (
        <button type="button" onClick={act(() => void store.togglePinned(chat.id))}>
          {chat.pinned ? 'Unpin' : 'Pin to top'}
        </button>
      )}
      <button type="button" onClick={act(onRename)}>
        Rename
      </button>
      {registeredSlots.rowMenuActions?.({ store, chat, close: () => store.closeMenu() })}
      {canMove && (
        <label className="row-menu-move" onClick={(e) => e.stopPropagation()}>
          {chat.quick ? 'Move to DuveZoviz' : 'Move to'}
          <select
            value={chat.folderId ?? ''}
            onChange={(e) => {
              const value = e.target.value;
              store.closeMenu();
              void store.moveChatFromMenu(chat.id, value);
            }}
          >
            {!chat.folderId && (
              <option value="" disabled>
                Choose a workspace…
              </option>
            )}
            <option value={NEW_WORKSPACE_ID}>＋ New workspace: “{chat.title.trim().slice(0, 40) || 'New workspace'}”</option>
            {state.folders.map((f) => (
              <option key={f.id} value={f.id}>
                {f.name}
              </option>
            ))}
          </select>
        </label>
      )}
      <button type="button" onClick={act(() => void store.toggleArchived(chat.id))}>
        {chat.archived ? 'Restore from archive' : 'Archive'}
      </button>
      <button type="button" className="danger" onClick={act(() => onAskDelete(chat))}>
        Delete
      </button>
    </PlacedMenu>
  );
}
