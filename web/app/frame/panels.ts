// The side panels later parts of the window bring. A panel's button shows
// only once its content is registered here, so nothing half-built is offered.

import type { ReactNode } from 'react';
import type { Conversation } from '../../storage/records';
import type { FrameStore } from '../state/frame-store';
import type { SidePanel } from '../state/views';

export const PANEL_TITLES: Record<SidePanel, string> = {
  artifacts: 'Artifacts',
  control: 'Control Center',
  swarm: 'Swarm',
  files: 'Files',
};

export interface PanelContext {
  store: FrameStore;
  chat: Conversation | undefined;
}

export interface PanelEntry {
  content(ctx: PanelContext): ReactNode;
  /** Text after the icon (a count, a letter). */
  badge?(ctx: PanelContext): string;
  live?(ctx: PanelContext): boolean;
  title(ctx: PanelContext): string;
}

export type PanelRegistry = Partial<Record<SidePanel, PanelEntry>>;

/** Filled by the parts that own each panel's content. */
export const registeredPanels: PanelRegistry = {};
