// Dictation into the composer: hold to talk, or click once to start and again
// to stop; the hold and toggle chords work while typing. Nothing is sent.

import { useEffect, useRef, useState } from 'react';
import { browserDictationDeps, createDictationSession, type DictationSession, type DictationState } from './dictation-session';
import { formatHotkey, isCapturingHotkey, matchesHotkey, normalizeKey, parseHotkey } from './hotkeys';
import { SHORTCUTS_POPOVER } from './ShortcutsPopover';
import { transcribeAudio, type VoiceSettings } from '../providers/speech';
import './voice.css';

export interface DictationButtonProps {
  settings: VoiceSettings;
  disabled?: boolean;
  /** Toggle chord text, e.g. "Ctrl+Shift+D". */
  hotkey?: string;
  /** Hold chord text, e.g. "F4". */
  holdKey?: string;
  onEditShortcuts?: () => void;
  onText: (text: string) => void;
}

const HOLD_TO_TALK_MS = 350;

export function dictationTooltip(state: DictationState, error: string): string {
  if (error) return error;
  if (state === 'recording') return 'Listening — let go, or click again, to drop the words in the box';
  if (state === 'working') return 'Transcribing…';
  return 'Dictate — hold to talk, or click once to start and again to stop. Nothing is sent until you press Send.';
}

export default function DictationButton(props: DictationButtonProps) {
  const [state, setState] = useState<DictationState>('idle');
  const [error, setError] = useState('');
  const latest = useRef(props);
  latest.current = props;
  const session = useRef<DictationSession | undefined>(undefined);
  const pressedAt = useRef<number | undefined>(undefined);

  useEffect(() => {
    const s = createDictationSession({
      ...browserDictationDeps(),
      transcribe: (recording, model) => transcribeAudio(latest.current.settings, recording, undefined, undefined, model),
      onChange: (st, err) => {
        setState(st);
        setError(err);
      },
      onText: (text) => latest.current.onText(text),
      log: (line) => console.info(line),
    });
    session.current = s;
    return () => s.dispose();
  }, []);

  const blocked = props.disabled || state === 'working';
  const toggle = () => {
    const s = session.current;
    if (!s || state === 'working') return;
    if (s.active) s.stop();
    else if (!props.disabled) void s.start();
  };

  // Hold to talk: a press of 350 ms or more stops on release, wherever the pointer is let go
  // (also while the microphone is still opening: then nothing is recorded). The hold is
  // measured by the input's own times, so a quick click the page handles late stays a click.
  useEffect(() => {
    const onUp = (e: PointerEvent) => {
      const s = session.current;
      if (s?.active && pressedAt.current !== undefined && e.timeStamp - pressedAt.current >= HOLD_TO_TALK_MS) s.stop();
      pressedAt.current = undefined;
    };
    window.addEventListener('pointerup', onUp);
    return () => window.removeEventListener('pointerup', onUp);
  }, []);

  useEffect(() => {
    const hold = parseHotkey(props.holdKey ?? '');
    const toggleChord = parseHotkey(props.hotkey ?? '');
    const onDown = (e: KeyboardEvent) => {
      if (e.repeat || isCapturingHotkey()) return;
      const s = session.current;
      if (!s) return;
      const busy = latest.current.disabled || s.state === 'working';
      if (matchesHotkey(e, hold)) {
        e.preventDefault();
        if (!busy && s.state === 'idle') void s.start();
      } else if (matchesHotkey(e, toggleChord)) {
        e.preventDefault();
        if (!busy) s.active ? s.stop() : void s.start();
      }
    };
    const onUp = (e: KeyboardEvent) => {
      if (hold.key && normalizeKey(e.key) === hold.key && session.current?.active) session.current.stop();
    };
    window.addEventListener('keydown', onDown, true);
    window.addEventListener('keyup', onUp, true);
    return () => {
      window.removeEventListener('keydown', onDown, true);
      window.removeEventListener('keyup', onUp, true);
    };
  }, [props.hotkey, props.holdKey]);

  const holdText = formatHotkey(parseHotkey(props.holdKey ?? '')) || 'no';
  const toggleText = formatHotkey(parseHotkey(props.hotkey ?? '')) || 'no';

  return (
    <span className="dictation">
      {props.onEditShortcuts && (
        <button
          type="button"
          className="dictation-shortcut"
          data-opens={SHORTCUTS_POPOVER}
          title={`Change the dictation shortcuts — currently ${holdText} to hold, ${toggleText} to toggle`}
          onClick={props.onEditShortcuts}
        >
          Shortcut
        </button>
      )}
      <button
        type="button"
        className={state === 'recording' ? 'dictation-mic dictation-recording' : 'dictation-mic'}
        aria-label="Dictate"
        aria-pressed={state === 'recording'}
        disabled={blocked}
        title={dictationTooltip(state, error)}
        onPointerDown={(e) => {
          if (blocked) return;
          if (session.current?.active) {
            session.current.stop();
            return;
          }
          pressedAt.current = e.timeStamp;
          void session.current?.start();
        }}
        onKeyDown={(e) => {
          if (e.key !== ' ' && e.key !== 'Enter') return;
          e.preventDefault();
          toggle();
        }}
      >
        <svg className="ico" width="16" height="16" viewBox="0 0 24 24" aria-hidden fill="none" stroke="currentColor" strokeWidth="2">
          <rect x="9" y="2" width="6" height="12" rx="3" />
          <path d="M5 10a7 7 0 0 0 14 0M12 17v5" />
        </svg>
      </button>
    </span>
  );
}
