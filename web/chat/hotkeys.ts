// Keyboard chords of the dictation shortcuts: parsing, display, matching.

export interface Chord {
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  meta: boolean;
  /** Empty means no shortcut. */
  key: string;
}

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export const NO_CHORD: Chord = { ctrl: false, shift: false, alt: false, meta: false, key: '' };

export function normalizeKey(name: string): string {
  if (name === '') return '';
  if (name.trim() === '' || name.trim().toLowerCase() === 'space') return 'Space';
  const k = name.trim();
  return k.length === 1 ? k.toUpperCase() : k[0].toUpperCase() + k.slice(1);
}

const CTRL_ALIASES = new Set(['commandorcontrol', 'commandorctrl', 'cmdorctrl', 'cmdorcontrol']);

export function parseHotkey(text: string): Chord {
  const chord = { ...NO_CHORD };
  for (const part of text.split('+').map((p) => p.trim()).filter(Boolean)) {
    const p = part.toLowerCase();
    // The shell writes its own chords with the portable names for Ctrl.
    if (p === 'ctrl' || p === 'control' || CTRL_ALIASES.has(p)) chord.ctrl = true;
    else if (p === 'shift') chord.shift = true;
    else if (p === 'alt' || p === 'option') chord.alt = true;
    else if (p === 'meta' || p === 'cmd' || p === 'command' || p === 'win') chord.meta = true;
    else chord.key = normalizeKey(part);
  }
  return chord;
}

export function formatHotkey(chord: Chord): string {
  if (!chord.key) return '';
  const parts = [chord.ctrl && 'Ctrl', chord.shift && 'Shift', chord.alt && 'Alt', chord.meta && 'Meta', chord.key];
  return parts.filter(Boolean).join('+');
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'OS', 'AltGraph']);

export function chordFromKeyEvent(e: KeyLike): Chord | undefined {
  if (MODIFIER_KEYS.has(e.key)) return undefined;
  return { ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey, key: normalizeKey(e.key) || 'Space' };
}

// A system-wide shortcut is grabbed by the physical key, so its key is named
// from `KeyboardEvent.code` in the names the desktop shell reads: Ctrl+Shift+1
// is "Ctrl+Shift+1", never the "!" the layout types.
const SHELL_KEY_NAMES: Record<string, string> = {
  Minus: 'Minus', Equal: 'Equal', Comma: 'Comma', Period: 'Period', Slash: 'Slash', Backslash: 'Backslash',
  Semicolon: 'Semicolon', Quote: 'Quote', Backquote: 'Backquote', BracketLeft: 'BracketLeft', BracketRight: 'BracketRight',
  Space: 'Space', Enter: 'Enter', Tab: 'Tab', Backspace: 'Backspace', Delete: 'Delete', Insert: 'Insert',
  Home: 'Home', End: 'End', PageUp: 'PageUp', PageDown: 'PageDown', PrintScreen: 'PrintScreen',
  ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
};

export const NO_SYSTEM_KEY = 'That key cannot be part of a system-wide shortcut — try a letter, a digit or F1–F24.';

/** The shell's name for the physical key of `code` ("KeyS", "Digit1", "F9", "Equal"), or undefined for one it cannot grab. */
export function shellKeyName(code: string): string | undefined {
  const m = /^(?:Key([A-Z])|Digit(\d)|(F(?:[1-9]|1\d|2[0-4])))$/.exec(code);
  return m ? m[1] ?? m[2] ?? m[3] : SHELL_KEY_NAMES[code];
}

/** Like `chordFromKeyEvent`, with the key named from the physical key as the shell reads it; '' for a key it cannot grab. */
export function systemChordFromKeyEvent(e: KeyLike & { code: string }): Chord | undefined {
  if (MODIFIER_KEYS.has(e.key)) return undefined;
  return { ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey, key: shellKeyName(e.code) ?? '' };
}

const SAFE_ALONE = new Set(['Escape', 'Insert', 'Delete', 'Home', 'End', 'PageUp', 'PageDown', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Tab']);

export function hotkeyWarning(chord: Chord): string | undefined {
  if (!chord.key) return 'Press the keys you want to use.';
  const guarded = chord.ctrl || chord.alt || chord.meta;
  if (!guarded && !/^F([1-9]|[1-9]\d)$/.test(chord.key) && !SAFE_ALONE.has(chord.key)) {
    return 'Add Ctrl, Alt or Cmd — a shortcut without one fires while you type.';
  }
  return undefined;
}

export function matchesHotkey(e: KeyLike, chord: Chord): boolean {
  return (
    chord.key !== '' &&
    e.ctrlKey === chord.ctrl && e.shiftKey === chord.shift && e.altKey === chord.alt && e.metaKey === chord.meta &&
    normalizeKey(e.key) === chord.key
  );
}

// While a shortcut field listens, key presses belong to it: the shortcuts
// themselves and the popover's Escape stand aside.
let capturing = 0;

export function beginHotkeyCapture(): () => void {
  capturing++;
  let ended = false;
  return () => {
    if (!ended) capturing--;
    ended = true;
  };
}

export const isCapturingHotkey = () => capturing > 0;
