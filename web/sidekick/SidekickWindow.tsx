import { useCallback, useEffect, useRef, useState, type DragEvent } from 'react';
import { invokeNative, isNativeShell, listen } from '../platform/bridge';
import { startDrag } from '../platform/drag';
import { currentWindow } from '../platform/window';
import { closeShotPreview, fitShelf, openShotPreview } from './sidekick-windows';
import {
  COLLAPSED_SHELF_WIDTH,
  SIDEKICK_ERROR,
  SIDEKICK_FRESH,
  SIDEKICK_LABEL,
  SIDEKICK_PREVIEW_CLOSED,
  SIDEKICK_SHOTS,
  captureShelfWidth,
  dragPaths,
  formatElapsed,
  keepSelected,
  latestShotAt,
  type Shot,
} from './shelf';
import './sidekick.css';
import { useSecondClock } from '../ui/second-clock';

const ignore = () => undefined;
const message = (error: unknown) => (error instanceof Error ? error.message : String(error));
const DRAG = { 'data-lq-drag-region': '' };

function thumbTitle(shot: Shot, selected: boolean, count: number) {
  const lead = shot.screen_name ? `${shot.screen_name}. ` : '';
  if (!selected) return `${lead}Drag me out. Click to select it, to drag several at once.`;
  if (count > 1) return `${lead}Selected. Dragging takes all ${count} selected screens. Click to deselect.`;
  return `${lead}Selected. Click to deselect.`;
}

/** Resizes the shelf for its content; runs one after another, a superseded one stops. */
function useShelfSizing(count: number, collapsed: boolean, native: boolean) {
  const chain = useRef(Promise.resolve());
  const generation = useRef(0);
  useEffect(() => {
    if (!native) return;
    const mine = ++generation.current;
    const stale = () => generation.current !== mine;
    chain.current = chain.current.then(async () => {
      if (stale()) return;
      try {
        let n = count;
        if (!collapsed && n === 0) n = await invokeNative<unknown[]>('list_screens').then((l) => l.length);
        await fitShelf(collapsed ? COLLAPSED_SHELF_WIDTH : captureShelfWidth(n), stale);
      } catch {
        console.warn('Quarn Capture screen sizing failed');
      }
    });
  }, [count, collapsed, native]);
}

export default function SidekickWindow() {
  const native = isNativeShell();
  const [shots, setShots] = useState<Shot[]>([]);
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [shieldWanted, setShieldWanted] = useState(true);
  const [collapsed, setCollapsed] = useState(false);
  const [openPreview, setOpenPreview] = useState('');
  const [capturing, setCapturing] = useState(false);
  const [error, setError] = useState('');
  const latest = latestShotAt(shots);
  const now = useSecondClock(latest !== null);
  useShelfSizing(shots.length, collapsed, native);

  const takeShots = useCallback((list: Shot[]) => {
    setShots(list);
    setSelected((s) => keepSelected(s, list));
  }, []);

  const capture = useCallback(async () => {
    setError('');
    setCapturing(true);
    try {
      takeShots(await invokeNative<Shot[]>('sidekick_capture_all', { hideLabel: SIDEKICK_LABEL }));
    } catch (e) {
      setError(message(e));
    } finally {
      setCapturing(false);
    }
  }, [takeShots]);

  const shield = useCallback(
    async (on: boolean) => {
      const before = shieldWanted;
      setShieldWanted(on);
      try {
        await invokeNative('sidekick_shield', { hide: on });
      } catch {
        setShieldWanted(before);
        return;
      }
      await capture();
    },
    [capture, shieldWanted],
  );
  const shieldRef = useRef(shield);
  shieldRef.current = shield;

  useEffect(() => {
    if (!native) return undefined;
    const stops = [
      listen<Shot[]>(SIDEKICK_SHOTS, (list) => {
        takeShots(list);
        setCapturing(false);
      }),
      listen<string>(SIDEKICK_ERROR, (text) => {
        setError(text);
        setCapturing(false);
      }),
      listen(SIDEKICK_FRESH, () => void shieldRef.current(true)),
      listen(SIDEKICK_PREVIEW_CLOSED, () => setOpenPreview('')),
    ];
    return () => stops.forEach((stop) => stop());
  }, [native, takeShots]);

  const started = useRef(false);
  useEffect(() => {
    if (!native || started.current) return;
    started.current = true;
    void (async () => {
      await invokeNative('sidekick_log_line', { line: 'SidekickWindow mounted' }).catch(ignore);
      await invokeNative('sidekick_ready').catch(ignore);
      await invokeNative('sidekick_shield', { hide: true }).catch(ignore);
      await capture();
    })();
  }, [native, capture]);

  const hide = useCallback(() => {
    currentWindow()
      .hide()
      .catch((e: unknown) => setError(`Could not hide Quarn Capture: ${message(e)}`));
  }, []);

  useEffect(() => {
    if (!native) return undefined;
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (event.key !== 'Escape' || target?.closest('input, textarea')) return;
      void currentWindow().hide().catch(ignore);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [native]);

  const toggleSelected = (shot: Shot) => {
    if (shot.screen === null) return;
    const screen = shot.screen;
    setSelected((s) => {
      const next = new Set(s);
      if (!next.delete(screen)) next.add(screen);
      return next;
    });
  };

  const dragOut = (event: DragEvent, shot: Shot) => {
    event.preventDefault();
    if (!native) return;
    startDrag(dragPaths(shots, selected, shot), shot.icon ?? shot.path).catch((e: unknown) =>
      setError(`could not start the drag: ${message(e)}`),
    );
  };

  const togglePreview = (shot: Shot) => {
    if (openPreview === shot.path) {
      void closeShotPreview();
      setOpenPreview('');
      return;
    }
    openShotPreview(shot).then(
      () => setOpenPreview(shot.path),
      (e: unknown) => {
        setOpenPreview('');
        setError(`could not open the preview: ${message(e)}`);
      },
    );
  };

  return (
    <main className={`sk compact${collapsed ? ' collapsed' : ''}`} {...DRAG}>
      <div className="sk-bar" {...DRAG}>
        <div className="sk-bar-row" {...DRAG}>
          <button type="button" className="sk-shoot" disabled={capturing} onClick={() => void capture()}>
            {capturing ? '…' : 'Capture'}
          </button>
          {latest !== null && (
            <span className="sk-since" title="How long ago these pictures were taken. Press Capture for a fresh set.">
              {formatElapsed(latest, now)}
            </span>
          )}
        </div>
        <button
          type="button"
          className="sk-mode"
          title={
            shieldWanted
              ? 'This window is left OUT of captures. Click to include it.'
              : 'This window WILL appear in captures. Click to leave it out.'
          }
          aria-pressed={!shieldWanted}
          onClick={() => void shield(!shieldWanted)}
        >
          <span aria-hidden="true">{shieldWanted ? '☐' : '☑'}</span> Capture in shot
        </button>
      </div>
      <div className="sk-strip" {...DRAG}>
        {shots.map((shot) => {
          const on = shot.screen !== null && selected.has(shot.screen);
          return (
            <div key={shot.path} className={`sk-shot${on ? ' on' : ''}`}>
              <img
                src={shot.thumb}
                alt=""
                draggable
                title={thumbTitle(shot, on, selected.size)}
                onClick={() => toggleSelected(shot)}
                onDragStart={(e) => dragOut(e, shot)}
              />
              {on && selected.size > 1 && (
                <span className="sk-count" title={`Dragging this takes all ${selected.size} selected screens`}>
                  {selected.size}
                </span>
              )}
              <button
                type="button"
                className={`sk-expand${openPreview === shot.path ? ' on' : ''}`}
                title={openPreview === shot.path ? 'Close the full-size view' : 'See this screen full size'}
                onClick={() => togglePreview(shot)}
              >
                <span aria-hidden="true">⤢</span>
              </button>
            </div>
          );
        })}
      </div>
      <div className="sk-window-controls" {...DRAG}>
        <button
          type="button"
          className="sk-dismiss"
          aria-label="Close Quarn Capture"
          title="Hide Quarn Capture — reopen from the tray icon"
          onClick={hide}
        >
          ×
        </button>
        <button
          type="button"
          className="sk-collapse"
          aria-label={collapsed ? 'Expand Quarn Capture' : 'Collapse Quarn Capture'}
          title={collapsed ? 'Expand Quarn Capture' : 'Collapse Quarn Capture'}
          aria-expanded={!collapsed}
          onClick={() => setCollapsed((c) => !c)}
        >
          {collapsed ? '←' : '→'}
        </button>
      </div>
      {error && <div className="sk-error">{error}</div>}
    </main>
  );
}
