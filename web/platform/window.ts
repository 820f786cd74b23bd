// Windows and monitors. Sizes and positions come back in physical pixels;
// setting them takes either unit (logical unless told otherwise).

import { invokeNative } from './bridge';

export type Unit = 'logical' | 'physical';

export interface Position {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Monitor {
  name: string;
  position: Position;
  size: Size;
  work_area: { position: Position; size: Size };
  scale_factor: number;
}

/** Options of a new window; `url` is a document path with its query, such as "/sidekick.html?shot=…". */
export interface WindowOptions {
  url?: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  /** Logical position; give both or neither. */
  x?: number;
  y?: number;
  center?: boolean;
  decorations?: boolean;
  resizable?: boolean;
  maximizable?: boolean;
  maximized?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  transparent?: boolean;
  focus?: boolean;
  visible?: boolean;
}

/** A window by label; without a label, the calling page's own window. */
export class AppWindow {
  constructor(readonly label?: string) {}

  private call<T = void>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invokeNative<T>(`plugin:window|${command}`, { label: this.label ?? null, ...args });
  }

  show = () => this.call('show');
  hide = () => this.call('hide');
  close = () => this.call('close');
  setFocus = () => this.call('set_focus');
  minimize = () => this.call('minimize');
  maximize = () => this.call('maximize');
  unminimize = () => this.call('unminimize');
  /** Moves the window with the pointer; call while the primary button is down. */
  startDragging = () => this.call('start_dragging');
  isVisible = () => this.call<boolean>('is_visible');
  isMinimized = () => this.call<boolean>('is_minimized');
  isMaximized = () => this.call<boolean>('is_maximized');
  isFocused = () => this.call<boolean>('is_focused');
  scaleFactor = () => this.call<number>('scale_factor');
  outerSize = () => this.call<Size>('outer_size');
  outerPosition = () => this.call<Position>('outer_position');
  innerSize = () => this.call<Size>('inner_size');
  innerPosition = () => this.call<Position>('inner_position');
  currentMonitor = () => this.call<Monitor | null>('current_monitor');
  setSize = (size: Size, unit: Unit = 'logical') => this.call('set_size', { value: { type: unit, ...size } });
  setPosition = (position: Position, unit: Unit = 'logical') =>
    this.call('set_position', { value: { type: unit, ...position } });
}

export const currentWindow = (): AppWindow => new AppWindow();

/** Resolves once the window exists; rejects with the shell's reason. */
export async function createWindow(label: string, options: WindowOptions): Promise<AppWindow> {
  await invokeNative('plugin:webview|create_webview_window', { label, options });
  return new AppWindow(label);
}

export async function findWindow(label: string): Promise<AppWindow | null> {
  const labels = await invokeNative<string[]>('plugin:window|get_all_windows');
  return labels.includes(label) ? new AppWindow(label) : null;
}

export const primaryMonitor = () => invokeNative<Monitor | null>('plugin:window|primary_monitor');
export const availableMonitors = () => invokeNative<Monitor[]>('plugin:window|available_monitors');
