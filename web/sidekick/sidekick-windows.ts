// Opening the Sidekick and the shot preview from any window of the shell.

import { invokeNative } from '../platform/bridge';
import { emit } from '../platform/events';
import { currentWindow, findWindow, createWindow, primaryMonitor, type Monitor, type WindowOptions } from '../platform/window';
import {
  PREVIEW_BAR_HEIGHT,
  SIDEKICK_FRESH,
  SIDEKICK_LABEL,
  SIDEKICK_PREVIEW_LABEL,
  SIDEKICK_SHELF_HEIGHT,
  COLLAPSED_SHELF_WIDTH,
  WINDOW_CREATION_LIMIT_MS,
  captureShelfWidth,
  keepInside,
  previewImageSize,
  shelfPlacement,
  type Area,
  type Shot,
} from './shelf';

const ignore = () => undefined;

async function callerMonitor(): Promise<Monitor | null> {
  try {
    return (await currentWindow().currentMonitor()) ?? (await primaryMonitor());
  } catch {
    return null;
  }
}

const workArea = (m: Monitor): Area => ({ ...m.work_area.position, ...m.work_area.size });

/** Creates a window and waits for it, giving up after the creation limit. */
function createWithin(label: string, options: WindowOptions, giveUp: string) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(giveUp)), WINDOW_CREATION_LIMIT_MS);
  });
  const created = createWindow(label, options).catch((error: unknown) => {
    throw new Error((error instanceof Error ? error.message : String(error ?? '')) || 'unknown error');
  });
  return Promise.race([created, late]).finally(() => clearTimeout(timer));
}

export async function openSidekick(): Promise<void> {
  const existing = await findWindow(SIDEKICK_LABEL);
  if (existing) {
    await existing.show();
    await existing.unminimize().catch(ignore);
    await existing.setFocus();
    await emit(SIDEKICK_FRESH).catch(ignore);
    return;
  }
  const screens = await invokeNative<unknown[]>('list_screens').then((l) => l.length, () => 3);
  const width = captureShelfWidth(screens);
  const monitor = await callerMonitor();
  const placement = monitor ? shelfPlacement(workArea(monitor), monitor.scale_factor, width) : null;
  const options: WindowOptions = {
    url: '/sidekick.html',
    title: 'Quarn Capture',
    decorations: false,
    resizable: false,
    maximizable: false,
    width,
    height: SIDEKICK_SHELF_HEIGHT,
    minWidth: COLLAPSED_SHELF_WIDTH,
    minHeight: SIDEKICK_SHELF_HEIGHT,
    alwaysOnTop: true,
    skipTaskbar: true,
    ...(placement && monitor
      ? { x: placement.x / monitor.scale_factor, y: placement.y / monitor.scale_factor }
      : { center: true }),
  };
  const shelf = await createWithin(SIDEKICK_LABEL, options, 'the window was requested but never reported back (timed out after 10s)');
  if (!placement || !monitor) return;
  try {
    const outer = await shelf.outerSize();
    const area = workArea(monitor);
    const m = Math.round(8 * monitor.scale_factor);
    await shelf.setPosition(
      {
        x: Math.max(area.x, area.x + area.width - outer.width - m),
        y: Math.max(area.y, area.y + area.height - outer.height - m),
      },
      'physical',
    );
  } catch {
    console.warn('Quarn Capture initial placement failed');
  }
}

export async function closeShotPreview(): Promise<void> {
  try {
    await (await findWindow(SIDEKICK_PREVIEW_LABEL))?.close();
  } catch {
    // there is at most one preview, and a gone one is fine
  }
}

export async function openShotPreview(shot: Shot): Promise<void> {
  await closeShotPreview();
  let size = previewImageSize(shot);
  try {
    const monitor = await callerMonitor();
    if (monitor) size = previewImageSize(shot, { ...monitor.work_area.size, scale: monitor.scale_factor });
  } catch {
    // the default size stands
  }
  const query = `shot=${encodeURIComponent(shot.path)}&name=${encodeURIComponent(shot.screen_name ?? '')}`;
  await createWithin(
    SIDEKICK_PREVIEW_LABEL,
    {
      url: `/sidekick.html?${query}`,
      title: 'Capture',
      width: size.width,
      height: size.height + PREVIEW_BAR_HEIGHT,
      center: true,
      alwaysOnTop: true,
      skipTaskbar: true,
    },
    'the preview was requested but never reported back',
  );
}

/** Runs the resize of the shelf for its content, keeping its right edge in place. */
export async function fitShelf(width: number, stale: () => boolean): Promise<void> {
  const self = currentWindow();
  const scale = await self.scaleFactor();
  const outer = await self.outerSize();
  const position = await self.outerPosition();
  const monitor = await self.currentMonitor().catch(() => null);
  if (stale()) return;
  const area = monitor ? workArea(monitor) : null;
  const w = area ? Math.min(width, area.width / scale) : width;
  if (Math.abs(outer.width - Math.round(w * scale)) > 1) await self.setSize({ width: w, height: SIDEKICK_SHELF_HEIGHT });
  if (stale()) return;
  const now = await self.outerSize();
  let x = position.x + outer.width - now.width;
  let y = position.y;
  if (area) ({ x, y } = keepInside(area, scale, x, y, now.width, now.height));
  if (stale()) return;
  await self.setPosition({ x, y }, 'physical');
}

