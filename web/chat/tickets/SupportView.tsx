import { useEffect, type ComponentType } from 'react';
import { registeredViews } from '../../ui/panels';
import { registeredSlots, type ChatSlots } from '../../store/slots';
import { IconBookOpen } from '../../ui/icons';
import type { FrameStore } from '../../store/frame-store';
import { useFrame } from '../../store/use-frame';
import { isNativeShell } from '../../platform/bridge';
import { startSupportChat } from './SupportRail';
import { supportChatOrder } from './tickets';

/** The frame's chat view, which shows an open ticket like any chat. */
export type ChatViewComponent = ComponentType<{ store: FrameStore; slots: ChatSlots }>;

/** The main area of Tech Support: the open ticket, or how to start one. */
function SupportView({ store, ChatView }: { store: FrameStore; ChatView: ChatViewComponent }) {
  useFrame(store);
  const chat = store.activeChat();
  useEffect(() => {
    if (store.activeChat()?.support) return;
    const first = supportChatOrder(store.state.conversations)[0];
    if (first) store.openChat(first.id);
  }, [store]);
  if (chat?.support) return <ChatView store={store} slots={registeredSlots} />;
  return (
    <div className="empty-state support-empty-view">
      <h1>Tech support</h1>
      <p>Start a ticket, say what is going wrong, and attach a screenshot of your screen. It will tell you where to click.</p>
      <button type="button" className="new-chat" onClick={() => startSupportChat(store)}>
        ＋ New ticket
      </button>
      {!isNativeShell() && <p>Screenshots need the desktop app — a web page cannot capture your screen without asking permission every single time.</p>}
    </div>
  );
}

export function registerSupportView(ChatView: ChatViewComponent): void {
  registeredViews.support = {
    tab: 'Tech Support',
    icon: IconBookOpen, toolsPlace: 4, tabTitle: 'Tech Support — describe the problem, attach a screenshot of your screen, get told exactly where to click',
    content: ({ store }) => <SupportView store={store} ChatView={ChatView} />,
  };
}
