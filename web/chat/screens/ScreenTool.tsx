import { useEffect, useSyncExternalStore } from 'react';
import type { FrameStore } from '../../store/frame-store';
import { useFrame } from '../../store/use-frame';
import { isNativeShell } from '../../platform/bridge';
import type { Conversation } from '../../storage/records';
import { isSidekickConversation } from '../tickets/tickets';
import { pageCount, pageScreens, screenLabel, SHOT_STRIP_PAGE } from './screen-tool';
import { screenToolOf } from './window-screens';
import './screens.css';

export const SCREEN_HINT = 'Click a screen to attach it — or Print Screen then Ctrl+V for part of one.';
export const SIDEKICK_RECORD_HINT = 'Quarn Capture record — press the capture shortcut to take screenshots.';

const TITLE_OPEN =
  '📷 Screen Tool is open — click a screen to attach a fresh capture of it. Click here to fold the picker away; anything already attached stays attached.';
const TITLE_CLOSED =
  'Screen Tool — attach a live capture of one of your screens, without leaving the app. Up to six screens; more than that pages.';
const TITLE_BROWSER = 'Screen capture is available in the desktop app.';

function useScreenTool(store: FrameStore) {
  const tool = screenToolOf(store);
  return { tool, state: useSyncExternalStore(tool.subscribe, tool.current) };
}

export function ScreenToolButton({ store, busy }: { store: FrameStore; busy: boolean }) {
  const { tool, state } = useScreenTool(store);
  const native = isNativeShell();
  return (
    <button
      type="button"
      className={`web-arm shot-arm${state.open ? ' armed' : ''}`}
      title={native ? (state.open ? TITLE_OPEN : TITLE_CLOSED) : TITLE_BROWSER}
      aria-pressed={state.open}
      disabled={busy || !native}
      onClick={() => tool.toggle()}
    >
      📷<span className="control-word"> view</span>
    </button>
  );
}

/** The strip of screens above the composer's row, and the Quarn Capture record hint. */
export function ScreenStrip({ store, chat, busy }: { store: FrameStore; chat: Conversation | undefined; busy: boolean }) {
  const { tool, state } = useScreenTool(store);
  const { mainView } = useFrame(store);
  useEffect(() => () => tool.close(), [tool, chat?.id, mainView]);
  const pages = pageCount(state.screens);
  return (
    <>
      {state.open && isNativeShell() && state.screens.length > 0 && (
        <div className="shot-strip">
          {pageScreens(state.screens, state.page).map((s) => (
            <button
              key={s.index}
              type="button"
              className="shot-btn"
              title={`Attach a fresh capture of ${s.name} (${s.width}×${s.height})`}
              disabled={state.capturing || busy}
              onClick={() => void tool.attach(s)}
            >
              {state.thumbnails[s.index] ? <img src={state.thumbnails[s.index]} alt="" width={120} height={68} /> : <span className="shot-placeholder">…</span>}
              <span className="shot-label">{screenLabel(s)}</span>
            </button>
          ))}
          <button
            type="button"
            className="shot-refresh"
            title="Re-check which screens are connected"
            disabled={state.refreshing || state.capturing}
            onClick={() => void tool.recheck()}
          >
            <span aria-hidden="true">{state.refreshing ? '…' : '⟳'}</span>
          </button>
          {state.screens.length > SHOT_STRIP_PAGE && (
            <span className="shot-pager">
              <button type="button" title="Previous screens" disabled={state.page === 0} onClick={() => tool.setPage(state.page - 1)}>
                <span aria-hidden="true">‹</span>
              </button>
              {state.page + 1} / {pages}
              <button type="button" title="More screens" disabled={state.page >= pages - 1} onClick={() => tool.setPage(state.page + 1)}>
                <span aria-hidden="true">›</span>
              </button>
            </span>
          )}
          <span className="shot-hint">{state.error ?? (state.capturing ? 'Capturing…' : SCREEN_HINT)}</span>
        </div>
      )}
      {chat && isSidekickConversation(chat.id) && <div className="shot-hint sidekick-record">{SIDEKICK_RECORD_HINT}</div>}
    </>
  );
}
