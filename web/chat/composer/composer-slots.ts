// Controls other features mount in the composer, by where they sit: `bars`
// above the composer (scope card, compacted-message search), `lines` in the
// status rows just above the message row (a team run's busy status and its
// stops), `status` in the row after the message box, `modes` in the mode group
// after the thinking-level control (more tools), `controls` after the mode
// group (the swarm menu, Call In). Each feature registers under its own name,
// so mounting one is a single line in that feature's registration.

import type { ReactNode } from 'react';
import type { FrameStore } from '../../store/frame-store';
import type { Conversation } from '../../storage/records';
import type { ChatRoad } from '../generation/chat-road';

export interface ComposerSlotContext {
  store: FrameStore;
  chat: Conversation | undefined;
  road: ChatRoad;
  /** Added files are still being read or described: what would start a send waits. */
  preparing: boolean;
}

export type ComposerSlot = (ctx: ComposerSlotContext) => ReactNode;

export type ComposerSlotPlace = 'bars' | 'lines' | 'status' | 'modes' | 'controls';

/** A place holds its slots once something registers there. */
export type ComposerSlots = Partial<Record<ComposerSlotPlace, Map<string, ComposerSlot>>>;

export const composerSlots: ComposerSlots = {};

/** Registration order is render order within a place; registering a name again replaces it. */
export function addComposerSlot(place: ComposerSlotPlace, name: string, slot: ComposerSlot, slots: ComposerSlots = composerSlots): void {
  (slots[place] ??= new Map()).set(name, slot);
}
