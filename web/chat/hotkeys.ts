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
