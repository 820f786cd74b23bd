// The main window's side of the Anvil: the panel list, the revision counter,
// the open mark, the channel, and opening and placing the Anvil window.

import type { FrameStore } from '../store/frame-store';
import { isNativeShell } from '../platform/bridge';
import { availableMonitors, createWindow, currentWindow, findWindow, type AppWindow } from '../platform/window';
import { wordsAndTokens } from '../common/text-measure';
import {
  ANVIL_SCREEN_KEY,
  openAnvilChannel,
  readAnvilMessage,
  readStoredAnvilState,
  storeAnvilState,
  type AnvilMessage,
} from './anvil-link';
import { chooseAnvilMonitor, monitorKey, placeAnvilPanel, type AnvilPanel } from './anvil-rules';

export const ANVIL_LABEL = 'anvil';
export const ANVIL_TITLE = 'Lumaro Quarn — Anvil';
export const ANVIL_FULL_TEXT = 'The Anvil is full — close a panel there first.';

export interface AnvilHostDeps {
  chatTitle(): string | undefined;
  showError(text: string): void;
}

export interface AnvilArtifact {
  id: string;
  name: string;
  content: string;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

function remembered(): string | null {
  try {
    return localStorage.getItem(ANVIL_SCREEN_KEY);
  } catch {
    return null;
  }
}

async function chooseMonitor() {
  const monitors = await availableMonitors();
  const current = await currentWindow().currentMonitor().catch(() => null);
  return chooseAnvilMonitor(monitors, current, remembered());
}

/** Puts the window on the chosen monitor; false when there is no monitor to choose. */
export async function placeAnvilWindow(window: AppWindow): Promise<boolean> {
  const choice = await chooseMonitor();
  if (!choice) return false;
  await window.setPosition(choice.position, 'physical');
  await window.setSize(choice.size, 'physical');
  if (choice.maximize) await window.maximize();
  try {
    localStorage.setItem(ANVIL_SCREEN_KEY, monitorKey(choice.monitor));
  } catch {
    // the next open chooses again
  }
  return true;
}

async function openNativeAnvil(): Promise<void> {
  const existing = await findWindow(ANVIL_LABEL);
  if (existing) {
    await existing.show();
    await placeAnvilWindow(existing).catch(() => false);
    await existing.setFocus();
    return;
  }
  // Created where it will be placed: the window manager may still apply the
  // creation position after a move that follows the first show.
  const choice = await chooseMonitor().catch(() => undefined);
  const at = choice ? { x: choice.position.x, y: choice.position.y, width: choice.size.width, height: choice.size.height } : { width: 1280, height: 860, center: true };
  const created = await createWindow(ANVIL_LABEL, { url: '/anvil.html', title: ANVIL_TITLE, ...at });
  const placed = await placeAnvilWindow(created).catch(() => false);
  if (!placed) await created.maximize();
}

function openBrowserAnvil(): void {
  const width = Math.round(screen.availWidth * 0.8);
  const height = Math.round(screen.availHeight * 0.8);
  const left = Math.round((screen.availWidth - width) / 2);
  const top = Math.round((screen.availHeight - height) / 2);
  window.open(`${location.origin}/anvil`, 'lumaro-anvil', `width=${width},height=${height},left=${left},top=${top}`);
}

export function createAnvilHost(deps: AnvilHostDeps) {
  // Seeded from the stored state, so a reloaded main window goes on from the
  // Anvil's last revision instead of being ignored by it until it catches up.
  const seed = readStoredAnvilState();
  let panels: AnvilPanel[] = seed.panels;
  let rev = seed.rev;
  let open = false;
  const listeners = new Set<() => void>();
  const channel = openAnvilChannel();

  const changed = () => listeners.forEach((l) => l());

  function publish(next: AnvilPanel[]): void {
    panels = next;
    rev += 1;
    const title = deps.chatTitle();
    const state = { panels, rev, ...(title ? { chatTitle: title } : {}) };
    channel?.postMessage({ kind: 'state', state } satisfies AnvilMessage);
    storeAnvilState(state);
    changed();
  }

  function onMessage(event: MessageEvent): void {
    const message = readAnvilMessage(event.data);
    if (!message) return;
    if (message.kind === 'hello') {
      open = true;
      publish(panels);
    } else if (message.kind === 'bye') {
      open = false;
      changed();
    } else if (message.kind === 'close') {
      publish(panels.filter((p) => p.id !== message.id));
    }
  }
  channel?.addEventListener('message', onMessage);

  async function openWindow(): Promise<void> {
    try {
      if (isNativeShell()) await openNativeAnvil();
      else openBrowserAnvil();
      open = true;
      changed();
    } catch (e) {
      deps.showError(`Couldn't open the Anvil: ${messageOf(e)}`);
    }
  }

  async function sendToAnvil(artifact: AnvilArtifact): Promise<void> {
    const next = placeAnvilPanel(panels, {
      id: `art:${artifact.id}`,
      type: 'artifact',
      title: artifact.name,
      body: artifact.content,
      artifactId: artifact.id,
      meta: wordsAndTokens(artifact.content),
    });
    if (!next) {
      deps.showError(ANVIL_FULL_TEXT);
      return;
    }
    publish(next);
    if (!(await stillOpen())) await openWindow();
  }

  // The shell destroys a closed Anvil without a pagehide, so its "bye" never
  // comes: under the shell the mark holds only while the window exists.
  async function stillOpen(): Promise<boolean> {
    if (open && isNativeShell()) open = (await findWindow(ANVIL_LABEL).catch(() => null)) !== null;
    return open;
  }

  return {
    panels: () => panels,
    isOpen: () => open,
    stillOpen,
    publish,
    sendToAnvil,
    openWindow,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    close() {
      channel?.removeEventListener('message', onMessage);
      channel?.close();
    },
  };
}

export type AnvilHost = ReturnType<typeof createAnvilHost>;

const hosts = new WeakMap<FrameStore, AnvilHost>();

/** The window's one Anvil host: the artifacts panel and the send road share it. */
export function anvilHostOf(store: FrameStore): AnvilHost {
  let host = hosts.get(store);
  if (!host) {
    host = createAnvilHost({ chatTitle: () => store.activeChat()?.title || undefined, showError: (text) => store.showError(text) });
    hosts.set(store, host);
  }
  return host;
}
