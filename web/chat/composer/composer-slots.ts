// Controls other features mount in the composer, by where they sit: `bars`
// above the composer (scope card, compacted-message search), `status` in the
// row after the message box (a team run's busy status), `modes` in the mode
// group after the thinking-level control (screen capture, team mode, Call In,
// more tools). Each feature registers under its own name, so mounting one is
// a single line in that feature's registration.

import type { ReactNode } from 'react';
import type { FrameStore } from '../../store/frame-store';
import type { Conversation } from '../../storage/records';
import type { ChatRoad } from '../generation/chat-road';

export interface ComposerSlotContext {
  store: FrameStore;
  chat: Conversation | undefined;
  road: ChatRoad;
  /** The text in the message box now. */
  draft: string;
}

export type ComposerSlot = (ctx: ComposerSlotContext) => ReactNode;

export type ComposerSlotPlace = 'bars' | 'status' | 'modes';

export type ComposerSlots = Record<ComposerSlotPlace, Map<string, ComposerSlot>>;

export const composerSlots: ComposerSlots = { bars: new Map(), status: new Map(), modes: new Map() };

/** Registration order is render order within a place; registering a name again replaces it. */
export function addComposerSlot(place: ComposerSlotPlace, name: string, slot: ComposerSlot, slots: ComposerSlots = composerSlots): void {
  slots[place].set(name, slot);
}
