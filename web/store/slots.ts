// Where the chat road plugs into the frame: the transcript of a chat with
// messages and the composer. Until they are registered the frame shows only
// the empty states.

import type { ReactNode } from 'react';
import type { Conversation } from '../storage/records';
import type { FrameStore } from './frame-store';

export interface ChatSlotContext {
  store: FrameStore;
  chat: Conversation | undefined;
}

export interface ChatSlots {
  transcript?(ctx: ChatSlotContext): ReactNode;
  composer?(ctx: ChatSlotContext): ReactNode;
  /** Extra actions of the error bar about the selected chat. */
  errorActions?(ctx: ChatSlotContext): ReactNode;
  /** Extra entries of a chat row's menu, after "Rename"; `close` closes the menu. */
  rowMenuActions?(ctx: { store: FrameStore; chat: Conversation; close(): void }): ReactNode;
  /** A note behind a chat row's title (the naming in progress). */
  rowTitleNote?(ctx: { store: FrameStore; chat: Conversation }): ReactNode;
}

export const registeredSlots: ChatSlots = {};
