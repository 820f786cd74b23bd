// Polling for the three kinds of update news, and what the pill shows and
// does. No React here: the hook and the pill sit on top.

export interface UpdateFlags {
  updateReady: boolean;
  buildInProgress: boolean;
  publishedUpdate?: { version: string };
  installingUpdate: boolean;
}

export const NO_UPDATE: UpdateFlags = { updateReady: false, buildInProgress: false, installingUpdate: false };

export const STAGED_POLL_MS = 8000;
export const RELEASE_POLL_MS = 120000;
export const DEPLOY_POLL_MS = 60000;

export interface WatchDeps {
  native: boolean;
  invoke: <T>(name: string) => Promise<T>;
  checkForUpdate: () => Promise<{ version: string } | null>;
  fetchBuild: () => Promise<Response>;
  buildId: string;
  win: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  doc: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>;
  /** Merges a change into the flags. */
  change: (c: Partial<UpdateFlags>) => void;
}

/** Starts polling; the returned function stops every timer and listener. */
export function watchUpdates(deps: WatchDeps): () => void {
  let live = true;
  const stops: Array<() => void> = [];
  const every = (ms: number, run: () => void) => {
    const id = setInterval(run, ms);
    stops.push(() => clearInterval(id));
  };
  const on = (target: WatchDeps['win'] | WatchDeps['doc'], event: string, run: () => void) => {
    target.addEventListener(event, run);
    stops.push(() => target.removeEventListener(event, run));
  };
  const apply = (c: Partial<UpdateFlags>) => live && deps.change(c);

  if (deps.native) {
    const stagedPoll = () => {
      deps.invoke<boolean>('update_ready').then((ready) => ready && apply({ updateReady: true }), () => undefined);
      deps.invoke<boolean>('build_in_progress').then((b) => apply({ buildInProgress: b }), () => undefined);
    };
    let inFlight = false;
    let found = false;
    let stopReleaseTimer = () => {};
    const releaseCheck = () => {
      if (inFlight || found || !live) return;
      inFlight = true;
      deps
        .checkForUpdate()
        .then((update) => {
          if (!update || !live) return;
          found = true;
          stopReleaseTimer();
          apply({ publishedUpdate: { version: update.version } });
        }, () => undefined)
        .finally(() => (inFlight = false));
    };
    stagedPoll();
    releaseCheck();
    every(STAGED_POLL_MS, stagedPoll);
    const releaseTimer = setInterval(releaseCheck, RELEASE_POLL_MS);
    stopReleaseTimer = () => clearInterval(releaseTimer);
    stops.push(stopReleaseTimer);
    on(deps.win, 'focus', stagedPoll);
    on(deps.win, 'focus', releaseCheck);
    on(deps.doc, 'visibilitychange', () => deps.doc.visibilityState === 'visible' && releaseCheck());
  } else {
    const deployProbe = () => {
      deps
        .fetchBuild()
        .then(async (res) => {
          if (!res.ok) return;
          const body = (await res.json()) as { build?: unknown } | null;
          const build = body?.build;
          if (typeof build === 'string' && build && build !== deps.buildId) apply({ updateReady: true });
        })
        .catch(() => undefined);
    };
    deployProbe();
    every(DEPLOY_POLL_MS, deployProbe);
    on(deps.win, 'focus', deployProbe);
  }
  return () => {
    live = false;
    stops.forEach((stop) => stop());
  };
}

export const showsUpdatePill = (f: UpdateFlags) => f.updateReady || f.publishedUpdate !== undefined;
export const showsBuildingPill = (f: UpdateFlags) => !showsUpdatePill(f) && f.buildInProgress;

export const BUILDING_TITLE =
  "A new build is compiling in the background (~2–3 min). Nothing is interrupted — the Restart pill appears here when it's ready.";

/** The pill's label and tooltip: the first matching row wins. */
export function pillText(f: UpdateFlags, native: boolean): { label: string; title: string } {
  if (f.installingUpdate) {
    return {
      label: '⟳ Installing update…',
      title: 'Downloading and installing the update. The app will restart itself when it is done.',
    };
  }
  if (f.publishedUpdate && !f.updateReady) {
    const v = f.publishedUpdate.version;
    return {
      label: `⟳ Update ready — Install ${v}`,
      title: `Version ${v} is published. Click when you are at a stopping point — it downloads, installs and restarts, and nothing is interrupted until you click.`,
    };
  }
  if (native) {
    return {
      label: '⟳ Update ready — Restart',
      title: "A new build is ready. Click when you're at a stopping point to relaunch into it — this won't interrupt anything until you click.",
    };
  }
  return {
    label: '⟳ Update ready — Refresh',
    title: "A new build is deployed. Click when you're at a stopping point to reload into it — this won't interrupt anything until you click.",
  };
}

export interface ClickDeps {
  native: boolean;
  invoke: <T>(name: string) => Promise<T>;
  checkForUpdate: () => Promise<{ version: string } | null>;
  downloadAndInstall: (update: { version: string }) => Promise<string | null>;
  relaunch: () => Promise<void>;
  reload: () => void;
  showError: (text: string) => void;
  change: (c: Partial<UpdateFlags>) => void;
}

const errorText = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));

/** What a click on the pill does: restart, install, or reload. */
export async function clickPill(f: UpdateFlags, deps: ClickDeps): Promise<void> {
  if (deps.native && f.updateReady) {
    await deps.invoke('apply_update').catch((e: unknown) => deps.showError(errorText(e)));
    return;
  }
  if (deps.native && f.publishedUpdate) {
    deps.change({ installingUpdate: true });
    try {
      const update = await deps.checkForUpdate();
      if (!update) throw new Error('the published update is no longer available');
      // Linux packages restart by themselves once they are in place.
      if ((await deps.downloadAndInstall(update)) !== 'restarting') await deps.relaunch();
    } catch (e) {
      deps.showError(`Update failed: ${String(e)}`);
      deps.change({ installingUpdate: false });
    }
    return;
  }
  deps.reload();
}
