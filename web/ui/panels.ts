// The side panels later parts of the window bring. A panel's button shows
// only once its content is registered here, so nothing half-built is offered.

import type { ReactNode } from 'react';
import type { Conversation } from '../storage/records';
import type { FrameStore } from '../store/frame-store';
import type { MainView, SidePanel } from '../store/views';
import type { Settings } from '../storage/settings';
import type { IconProps } from './icons';

export const PANEL_TITLES: Record<SidePanel, string> = {
  artifacts: 'Artifacts',
  control: 'Control Center',
  swarm: 'Swarm',
  files: 'Files',
  images: 'Images',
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

/** A main view a later part brings, with its sidebar tab; shown as the whole main area. */
export interface ViewEntry {
  tab: string;
  content(ctx: { store: FrameStore; settings: Settings }): ReactNode;
  /** A count after the tab's name (a component, so it follows its own data). */
  badge?(): ReactNode;
  /** What the sidebar lists while the view is shown, in place of the chats. */
  sidebar?(ctx: { store: FrameStore }): ReactNode;
  /** The tab's icon. */
  icon?(props: IconProps): ReactNode;
  /** The tab's tooltip. */
  tabTitle?: string;
  /** Its place in the sidebar's Tools group, lowest first; without one the view has a tab of its own. */
  toolsPlace?: number;
  /** What its tab does when that is more than showing the view (a chat to select, dialogs to close). */
  open?(store: FrameStore): void;
}

export const registeredViews: Partial<Record<MainView, ViewEntry>> = {};

/** Window-wide layers a later part brings (the Image studio), mounted over the frame. */
export const registeredOverlays: ((ctx: PanelContext) => ReactNode)[] = [];

/** What a later part adds around the frame (the update pill). */
export interface PageParts {
  /** Wraps the whole page: the account pages before sign-in as well as the frame. */
  page?(content: ReactNode): ReactNode;
  /** Sits in the frame's top bar. */
  topBar?(ctx: { store: FrameStore }): ReactNode;
}

export const registeredPageParts: PageParts = {};
