// Where the chat road plugs into the frame: the transcript of a chat with
// messages and the composer; and what a chat row takes when dropped on. Until
// they are registered the frame shows only the empty states and plain rows.

import type { DOMAttributes, ReactNode } from 'react';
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

/** A chat row as a drop target (an artifact dragged from the panel or the artifacts page is copied into that chat). */
export interface ChatRowDrop {
  /** Something a row takes is being dragged in this window: the frame marks every row. */
  dragging(store: FrameStore): boolean;
  /** The drag hovers over this chat's row. */
  hot(store: FrameStore, chatId: string): boolean;
  handlers(store: FrameStore, chatId: string): Pick<DOMAttributes<HTMLElement>, 'onDragOver' | 'onDragLeave' | 'onDrop'>;
}

export const registeredRowDrop: { drop?: ChatRowDrop } = {};
