// The command inbox of this document's main window: polled only under the shell.

import type { FrameStore } from '../../store/frame-store';
import { isNativeShell } from '../../platform/bridge';
import * as storage from '../../storage';
import type { ChatRoad } from '../generation/chat-road';
import { createInboxActions } from './inbox-actions';
import { startInboxPoller } from './inbox-poller';

export function openInbox(store: FrameStore, road: ChatRoad): void {
  if (!isNativeShell()) return;
  const { runInboxCommand } = createInboxActions({
    store,
    sendUserMessage: road.sendUserMessage,
    listChats: storage.listConversations,
    flushChat: storage.flushConversation,
  });
  startInboxPoller({ read: storage.readInbox, run: runInboxCommand, warn: (...args) => console.warn(...args) });
}
