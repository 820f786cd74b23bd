// The dictation (and capture) shortcuts, edited where they are used.

import { useEffect, useRef } from 'react';
import HotkeyField from './HotkeyField';
import { isCapturingHotkey } from './hotkeys';

export interface ShortcutsPopoverProps {
  holdKey: string;
  toggleKey: string;
  captureKey?: string;
  showCapture?: boolean;
  onChangeHold: (v: string) => void;
  onChangeToggle: (v: string) => void;
  onChangeCapture?: (v: string) => void;
  onClose: () => void;
}

/** The opener carries `data-opens` with this value. */
export const SHORTCUTS_POPOVER = 'shortcuts';

export default function ShortcutsPopover(p: ShortcutsPopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const { onClose } = p;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !isCapturingHotkey()) onClose();
    };
    // A press on the button that opened it is that button's to toggle.
    const onDown = (e: MouseEvent) => {
      const target = e.target as Element;
      if (ref.current && !ref.current.contains(target) && !target.closest?.(`[data-opens="${SHORTCUTS_POPOVER}"]`)) onClose();
    };
    window.addEventListener('keydown', onKey);
    document.addEventListener('mousedown', onDown);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('mousedown', onDown);
    };
  }, [onClose]);

  return (
    <div className="shortcuts-popover" role="dialog" aria-label="Shortcuts" ref={ref}>
      <div className="shortcuts-head">
        <strong>Shortcuts</strong>
        <button type="button" title="Close" aria-label="Close" onClick={p.onClose}>✕</button>
      </div>
      <HotkeyField label="Hold to talk" hint="records while you hold it, stops when you let go" value={p.holdKey} onChange={p.onChangeHold} />
      <HotkeyField label="Toggle on and off" hint="press once to start, again to stop" value={p.toggleKey} onChange={p.onChangeToggle} />
      {p.showCapture && p.onChangeCapture && (
        <HotkeyField
          label="Take a screenshot"
          hint={
            p.captureKey
              ? 'captures every screen to the Sidekick — avoid letters, they close right-click menus'
              : 'not reported by the app shell — set one here to fix it. Avoid letters: they close right-click menus.'
          }
          value={p.captureKey ?? ''}
          onChange={p.onChangeCapture}
          systemWide
        />
      )}
      <p className="shortcuts-note">These work while you are typing. Clear one to turn it off.</p>
    </div>
  );
}
