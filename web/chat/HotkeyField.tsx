// A keyboard-shortcut capture field: click, then press the keys to use.

import { useEffect, useState } from 'react';
import { beginHotkeyCapture, chordFromKeyEvent, formatHotkey, hotkeyWarning, NO_SYSTEM_KEY, parseHotkey, systemChordFromKeyEvent } from './hotkeys';
import './voice.css';

export interface HotkeyFieldProps {
  value: string;
  onChange: (value: string) => void;
  label: string;
  hint?: string;
  /**
   * A system-wide shortcut the desktop shell grabs: keys are named as the shell
   * reads them, and there is no "Clear", since the shell always holds one.
   */
  systemWide?: boolean;
}

export default function HotkeyField({ value, onChange, label, hint, systemWide = false }: HotkeyFieldProps) {
  const [listening, setListening] = useState(false);
  const [warning, setWarning] = useState<string>();
  const shown = formatHotkey(parseHotkey(value));

  useEffect(() => {
    if (!listening) return;
    const endCapture = beginHotkeyCapture();
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.key === 'Escape') {
        setListening(false);
        setWarning(undefined);
        return;
      }
      const chord = systemWide ? systemChordFromKeyEvent(e) : chordFromKeyEvent(e);
      if (!chord) return; // a modifier alone: keep listening
      const problem = chord.key ? hotkeyWarning(chord) : NO_SYSTEM_KEY;
      if (problem) {
        setWarning(problem);
        return;
      }
      onChange(formatHotkey(chord));
      setWarning(undefined);
      setListening(false);
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      endCapture();
      window.removeEventListener('keydown', onKey, true);
    };
  }, [listening, onChange, systemWide]);

  return (
    <div className="hotkey-field">
      <label className="hotkey-label">
        {label}
        {hint && <span className="hotkey-hint">{hint}</span>}
      </label>
      <button
        type="button"
        className={listening ? 'hotkey-capture hotkey-listening' : 'hotkey-capture'}
        title={listening ? 'Press the keys you want to use, or Escape to cancel' : 'Click, then press the keys you want to use'}
        onClick={() => {
          setListening((l) => !l);
          setWarning(undefined);
        }}
        onBlur={() => setListening(false)}
      >
        {listening ? 'Press keys…' : shown || 'None'}
      </button>
      {value && !listening && !systemWide && (
        <button type="button" className="hotkey-clear" title="Turn this shortcut off" onClick={() => onChange('')}>Clear</button>
      )}
      {warning && <p className="hotkey-warning" role="alert">{warning}</p>}
    </div>
  );
}
