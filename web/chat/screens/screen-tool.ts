// The composer's Screen Tool: the connected screens with small thumbnails, and
// fresh full-size captures attached to the message being written. Captures
// made here are remembered for a while, so the message carrying one is
// stored as a screenshot message.

import { createPatchStore } from '../../common/patch-store';

export interface ScreenInfo {
  index: number;
  name: string;
  width: number;
  height: number;
}

export const SHOT_STRIP_PAGE = 6;
export const RECENT_CAPTURES = 20;
export const THUMB_WIDTH = 240;

export interface ScreenToolDeps {
  listScreens(): Promise<ScreenInfo[]>;
  captureScreen(index: number): Promise<string>;
  downscale(dataUrl: string, maxWidth: number): Promise<string>;
  attach(dataUrl: string): void;
}

export interface ScreenToolState {
  open: boolean;
  screens: ScreenInfo[];
  thumbnails: Readonly<Record<number, string>>;
  page: number;
  refreshing: boolean;
  capturing: boolean;
  error: string | null;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export const screenLabel = (s: ScreenInfo) => s.name || `Screen ${s.index + 1}`;
export const pageCount = (screens: readonly ScreenInfo[]) => Math.ceil(screens.length / SHOT_STRIP_PAGE);
export const pageScreens = (screens: readonly ScreenInfo[], page: number) => screens.slice(page * SHOT_STRIP_PAGE, page * SHOT_STRIP_PAGE + SHOT_STRIP_PAGE);

export function createScreenTool(deps: ScreenToolDeps) {
  const store = createPatchStore<ScreenToolState>({ open: false, screens: [], thumbnails: {}, page: 0, refreshing: false, capturing: false, error: null });
  const { set } = store;
  const recent: string[] = [];
  /** Bumped whenever the tool closes: a refresh started by opening drops its later results. */
  let session = 0;

  const thumb = (index: number, url: string) => set({ thumbnails: { ...store.state.thumbnails, [index]: url } });

  /** With `abandonable`, a closing tool (or another chat) stops this refresh from storing anything more. */
  async function refresh(abandonable: boolean): Promise<void> {
    const mine = session;
    const live = () => !abandonable || mine === session;
    set({ refreshing: true });
    try {
      const screens = await deps.listScreens();
      if (!live()) return;
      set({ screens, page: 0 });
      for (const s of screens) {
        if (!live()) return;
        try {
          const shot = await deps.captureScreen(s.index);
          const small = await deps.downscale(shot, THUMB_WIDTH);
          if (live()) thumb(s.index, small);
        } catch {
          // that screen keeps its placeholder
        }
      }
    } catch {
      if (live()) set({ screens: [] });
    } finally {
      if (live()) set({ refreshing: false });
    }
  }

  function close(): void {
    if (!store.state.open) return;
    session++;
    set({ open: false, refreshing: false });
  }

  return {
    current: () => store.state,
    subscribe: store.subscribe,
    toggle(): void {
      if (store.state.open) return close();
      set({ open: true, page: 0 });
      void refresh(true);
    },
    close,
    /** The refresh control's: it runs to the end even when the tool closes. */
    recheck: () => refresh(false),
    setPage: (page: number) => set({ page: Math.max(0, Math.min(page, pageCount(store.state.screens) - 1)) }),
    async attach(screen: ScreenInfo): Promise<void> {
      set({ error: null, capturing: true });
      try {
        const shot = await deps.captureScreen(screen.index);
        recent.push(shot);
        if (recent.length > RECENT_CAPTURES) recent.shift();
        deps.attach(shot);
        thumb(screen.index, await deps.downscale(shot, THUMB_WIDTH));
      } catch (e) {
        set({ error: errorText(e) });
      } finally {
        set({ capturing: false });
      }
    },
    /** One of the recent captures: a message carrying it is a screenshot message. */
    isRecentCapture: (image: string) => recent.includes(image),
  };
}

export type ScreenTool = ReturnType<typeof createScreenTool>;
