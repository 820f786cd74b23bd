import { useRef } from 'react';
import type { Conversation } from '../../storage/records';
import type { FrameStore } from '../../store/frame-store';
import { useFrameSelect, useQuietFrame } from '../../store/use-frame';
import { usePublishedComposerHeight } from '../../ui/composer-height';
import { Logo } from './Sidebar';
import type { ChatSlots } from '../../store/slots';

/** The empty state replaces the transcript when there is nothing to show. */
export function showsEmptyState(chat: Conversation | undefined, view: string, generating: boolean): boolean {
  if (!chat) return true;
  if (chat.swarm !== undefined || chat.arena !== undefined) return true;
  if (chat.support && view !== 'support') return true;
  return chat.messages.length === 0 && !generating;
}

/** The line under "Start a conversation.": a new ticket tells what to write, not where keys go. */
export function emptyLine(chat: Conversation | undefined, view: string): string {
  if (chat?.support && view === 'support') return 'Describe the problem, attach a screenshot of your screen, get told exactly where to click.';
  return chat?.mode === 'dual'
    ? 'ZaruRoru: your next message is always ready.'
    : 'AI chat that remembers everything, on your own API key. Pick a model up top; set your key in Settings.';
}

/** Opens the sidebar on its new-workspace name field. */
function startNewWorkspace(store: FrameStore): void {
  store.set({ newWorkspaceName: '' });
  store.setSidebarOpen(true);
}

export function EmptyState({ store }: { store: FrameStore }) {
  const state = useQuietFrame(store);
  const chat = store.activeChat();
  if (store.showingQuickHome() || chat?.quick)
    return (
      <div className="empty-state quick-empty">
        <Logo />
        <h1>What can I help with?</h1>
        <p>Ask a quick question. Pick it up later if you need to.</p>
      </div>
    );
  // A ticket needs no workspace: the support view shows its own empty ticket first.
  const ticket = chat?.support && state.mainView === 'support';
  if (state.folders.length === 0 && !ticket)
    return (
      <div className="empty-state">
        <h1>Make a workspace first.</h1>
        <p>Hit ＋ New workspace on the left, give it a name, then add chats inside it. Workspaces are how chats stay findable.</p>
        <button type="button" onClick={() => startNewWorkspace(store)}>
          ＋ New workspace
        </button>
      </div>
    );
  return (
    <div className="empty-state">
      <h1>Start a conversation.</h1>
      <p>{emptyLine(chat, state.mainView)}</p>
    </div>
  );
}

export function ChatView({ store, slots }: { store: FrameStore; slots: ChatSlots }) {
  const state = useQuietFrame(store);
  const chat = store.activeChat();
  const composerRef = useRef<HTMLDivElement>(null);
  const generating = useFrameSelect(store, (s) => (s.generations[chat?.id ?? '']?.length ?? 0) > 0);
  const composer = slots.composer?.({ store, chat });

  usePublishedComposerHeight(composerRef, Boolean(composer));

  return (
    <>
      <div className="transcript">
        {showsEmptyState(chat, state.mainView, generating) ? (
          <EmptyState store={store} />
        ) : (
          slots.transcript?.({ store, chat })
        )}
      </div>
      {composer && (
        <div className="composer-slot" ref={composerRef}>
          {composer}
        </div>
      )}
    </>
  );
}
