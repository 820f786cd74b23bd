import type { DeleteAsk } from '../../ui/DeleteConfirm';
import { PlacedMenu, anchorOf } from '../../ui/PlacedMenu';
import type { FrameStore } from '../../store/frame-store';
import { useFrame } from '../../store/use-frame';
import { isNativeShell } from '../../platform/bridge';
import { createConversation, nextSupportNo } from '../../storage/conversation';
import type { Conversation } from '../../storage/records';
import { openSidekick } from '../../sidekick/sidekick-windows';
import { isClosedTicket, supportChatOrder, ticketMessageCount, ticketRef } from './tickets';
import './tickets.css';

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** A new ticket, numbered one above every ticket there is (archived ones included), selected. */
export function startSupportChat(store: FrameStore): Conversation {
  const list = store.state.conversations;
  const ticket: Conversation = { ...createConversation({ mode: 'single', model: store.state.settings.model }), title: '', support: true, supportNo: nextSupportNo(list) };
  store.set({ conversations: [ticket, ...list], mainView: 'support' });
  store.openChat(ticket.id);
  return ticket;
}

function TicketRow({ store, chat, onAskDelete }: { store: FrameStore; chat: Conversation; onAskDelete(ask: DeleteAsk): void }) {
  const state = useFrame(store);
  const menuId = `ts:${chat.id}`;
  const closed = isClosedTicket(chat);
  const classes = ['support-rail-item', state.activeChatId === chat.id ? 'active' : '', closed ? 'closed' : ''].filter(Boolean).join(' ');
  return (
    <div className={classes} data-chat-id={chat.id}>
      <button type="button" className="support-rail-open" onClick={() => store.openChat(chat.id)}>
        <span className="support-rail-title">
          <span className="support-ref">{ticketRef(chat)}</span> {chat.title || <span className="support-untitled">New ticket — say what is wrong</span>}
        </span>
        <span className="support-rail-meta">
          {closed && <span className="support-status-tag">closed</span>} {ticketMessageCount(chat)}
        </span>
      </button>
      <span className="support-menu-wrap" onClick={(e) => e.stopPropagation()}>
        <button type="button" title="More…" onClick={(e) => store.toggleMenu(menuId, anchorOf(e.currentTarget))}>
          <span aria-hidden="true">⋯</span>
        </button>
        {state.openMenu?.id === menuId && (
          <PlacedMenu anchor={state.openMenu.anchor} onClose={() => store.closeMenu()} label="Ticket actions">
            <div className="support-menu-head">
              <div>
                {ticketRef(chat)} {chat.title || 'New ticket'}
              </div>
              <div>{closed ? 'closed' : 'open'}</div>
            </div>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                store.closeMenu();
                void store.patchConversation(chat.id, { supportStatus: closed ? 'open' : 'closed' });
              }}
            >
              {closed ? '↻ Reopen ticket' : '✓ Close ticket'}
            </button>
            <button
              type="button"
              role="menuitem"
              className="danger"
              onClick={() => {
                store.closeMenu();
                onAskDelete({ chatIds: [chat.id], folderIds: [] });
              }}
            >
              🗑 Delete ticket
            </button>
          </PlacedMenu>
        )}
      </span>
    </div>
  );
}

/** The sidebar's list while Tech Support is shown. */
export function SupportRail({ store, onAskDelete }: { store: FrameStore; onAskDelete(ask: DeleteAsk): void }) {
  const state = useFrame(store);
  const tickets = supportChatOrder(state.conversations);
  return (
    <div className="support-rail">
      <button type="button" className="new-chat" onClick={() => startSupportChat(store)}>
        ＋ New support chat
      </button>
      {isNativeShell() && (
        <button
          type="button"
          className="new-chat"
          title="A small window that floats over everything else: capture any screen, drag the picture straight out, and ask about it. Its threads land here as tickets."
          onClick={() => openSidekick().catch((e: unknown) => store.showError(`Quarn Capture could not be opened: ${errorText(e)}`))}
        >
          ⧉ Open Quarn Capture
        </button>
      )}
      {tickets.length === 0 && <p className="support-empty">No support chats yet. Start one, say what is going wrong, and attach a screenshot of your screen.</p>}
      {tickets.map((c) => (
        <TicketRow key={c.id} store={store} chat={c} onAskDelete={onAskDelete} />
      ))}
    </div>
  );
}
