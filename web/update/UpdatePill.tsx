// The update pill and the building pill, fed by one watcher per document.
// register.tsx places <TopBarUpdate/> in the frame's top bar; until a frame is shown the
// pill stands alone at the bottom right (<UpdateEscape/>).
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { invokeNative, isNativeShell } from '../platform/bridge';
import { relaunch } from '../platform/process';
import { BUILD_ID } from './build-id';
import {
  BUILDING_TITLE,
  clickPill,
  NO_UPDATE,
  pillText,
  showsBuildingPill,
  showsUpdatePill,
  watchUpdates,
  type UpdateFlags,
} from './update-watch';
import './update.css';

const loadUpdater = () => import('./updater');

interface UpdateState {
  flags: UpdateFlags;
  click: () => void;
  /** The frame's error bar; failures before a frame exists are not shown. */
  setShowError: (show: ((text: string) => void) | null) => void;
  frameShown: boolean;
  setFrameShown: (shown: boolean) => void;
}

const UpdateContext = createContext<UpdateState | null>(null);

export function UpdateProvider({ children }: { children: ReactNode }) {
  const native = isNativeShell();
  const [flags, setFlags] = useState<UpdateFlags>(NO_UPDATE);
  const [frameShown, setFrameShown] = useState(false);
  const flagsRef = useRef(flags);
  flagsRef.current = flags;
  const showErrorRef = useRef<((text: string) => void) | null>(null);
  const change = useCallback((c: Partial<UpdateFlags>) => setFlags((f) => ({ ...f, ...c })), []);

  useEffect(
    () =>
      watchUpdates({
        native,
        invoke: (name) => invokeNative(name),
        checkForUpdate: () => loadUpdater().then((u) => u.checkForUpdate()),
        fetchBuild: () => fetch('/build.json', { cache: 'no-store' }),
        buildId: BUILD_ID,
        win: window,
        doc: document,
        change,
      }),
    [native, change],
  );

  const click = useCallback(() => {
    void clickPill(flagsRef.current, {
      native,
      invoke: (name) => invokeNative(name),
      checkForUpdate: () => loadUpdater().then((u) => u.checkForUpdate()),
      downloadAndInstall: (update) => loadUpdater().then((u) => u.downloadAndInstall(update)),
      relaunch,
      reload: () => window.location.reload(),
      showError: (text) => showErrorRef.current?.(text),
      change,
    });
  }, [native, change]);

  const value = useMemo<UpdateState>(
    () => ({
      flags,
      click,
      setShowError: (show) => (showErrorRef.current = show),
      frameShown,
      setFrameShown,
    }),
    [flags, click, frameShown],
  );
  return <UpdateContext.Provider value={value}>{children}</UpdateContext.Provider>;
}

function useUpdateState(): UpdateState {
  const state = useContext(UpdateContext);
  if (!state) throw new Error('update pills need an UpdateProvider');
  return state;
}

function Pill({ state }: { state: UpdateState }) {
  const { label, title } = pillText(state.flags, isNativeShell());
  return (
    <button type="button" className="update-pill" title={title} disabled={state.flags.installingUpdate} onClick={state.click}>
      {label}
    </button>
  );
}

/** The top bar's place: the update pill, else the building pill while a build compiles. */
export function TopBarUpdate({ showError }: { showError?: (text: string) => void }) {
  const state = useUpdateState();
  const { setFrameShown, setShowError } = state;
  useEffect(() => {
    setFrameShown(true);
    setShowError(showError ?? null);
    return () => {
      setFrameShown(false);
      setShowError(null);
    };
  }, [setFrameShown, setShowError, showError]);
  if (showsUpdatePill(state.flags)) return <Pill state={state} />;
  if (!showsBuildingPill(state.flags)) return null;
  return (
    <span className="building-pill" title={BUILDING_TITLE}>
      <span className="building-dot" /> Compiling update…
    </span>
  );
}

/** The pages before the frame: the update pill alone, fixed at the bottom right. */
export function UpdateEscape() {
  const state = useUpdateState();
  if (state.frameShown || !showsUpdatePill(state.flags)) return null;
  return (
    <div className="update-escape">
      <Pill state={state} />
    </div>
  );
}
