// Where other features add to the dashboard (team-mode telemetry): a list of
// extra sections, read on every redraw; a run of the window's send road
// (`windowChatOf(store).route`) redraws it as it starts and ends.

import type { ReactNode } from 'react';
import type { FrameStore } from './frame-store';
import type { Conversation, Message } from '../storage/records';

export interface DashboardContext {
  store: FrameStore;
  chat: Conversation;
  /** The last reply that is not a ping, when there is one. */
  lastReply: Message | undefined;
  now: number;
}

export interface DashboardSection {
  key: string;
  /** Drawn in place of the last reply's rows when it returns something (a team run's telemetry). */
  lastReply?(ctx: DashboardContext): ReactNode;
  /** Its run is writing the chat's reply now (parallel writers): the last reply's state line says so. */
  writing?(ctx: DashboardContext): boolean;
  /** A section of its own, after the live meters. */
  render?(ctx: DashboardContext): ReactNode;
}

export const dashboardSections: DashboardSection[] = [];
